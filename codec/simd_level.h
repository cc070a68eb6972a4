// Which pixel kernels the public conversion entries run: one setting for the whole process.
//
// Levels, each including the ones below: kNone (the plain C++ references), kSse2, kAvx2, kAvx512
// (AVX-512 F and BW; the routines without a kernel of their own run their AVX2 one). The setting
// starts at the best level this processor and system run, or at the level named by the
// environment variable QEL_SIMD_LEVEL ("none", "sse2", "avx2", "avx512") when it is set, read
// once at the first use; a level the processor cannot run is lowered to the best one it can.
// Tests and benchmarks set it to compare the same call across levels. Reads and writes are
// atomic; change it only while no conversion runs.
#pragma once

enum class SimdLevel { kNone = 0, kSse2 = 1, kAvx2 = 2, kAvx512 = 3 };

// The best level the processor and system run.
SimdLevel SupportedSimdLevel();
SimdLevel CurrentSimdLevel();
// Sets the level (lowered to SupportedSimdLevel()) and returns the level now in effect.
SimdLevel SetSimdLevel(SimdLevel level);
// "none", "sse2", "avx2" or "avx512" (any case) to a level; false for anything else.
bool ParseSimdLevel(const char* text, SimdLevel* level);
const char* SimdLevelName(SimdLevel level);
// The level the setting starts at for this value of QEL_SIMD_LEVEL (null: not set): the named
// level, lowered to the supported one; the supported level when unset or not a level name.
SimdLevel InitialSimdLevel(const char* environmentValue);

// Sets the level for one scope and restores the one before (tests and benchmarks).
class SimdLevelScope {
 public:
  explicit SimdLevelScope(SimdLevel level) : m_saved(CurrentSimdLevel()) { SetSimdLevel(level); }
  ~SimdLevelScope() { SetSimdLevel(m_saved); }
  SimdLevelScope(const SimdLevelScope&) = delete;
  SimdLevelScope& operator=(const SimdLevelScope&) = delete;

 private:
  SimdLevel m_saved;
};
