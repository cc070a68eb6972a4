// The process-wide kernel level, seeded from the processor and QEL_SIMD_LEVEL.
#include "simd_level.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

SimdLevel DetectSupported() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  // Fills the processor data that __builtin_cpu_supports reads; required when this can run before
  // static constructors.
  __builtin_cpu_init();
  // These also check that the system saves the wider registers.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
    return SimdLevel::kAvx512;
  }
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
  if (__builtin_cpu_supports("sse2")) return SimdLevel::kSse2;
#endif
  // Without the GCC builtins on x86, only the plain references run.
  return SimdLevel::kNone;
}

SimdLevel Lowered(SimdLevel level) {
  const SimdLevel best = SupportedSimdLevel();
  // Caps a request at the supported level: kAvx512 on an AVX2-only processor gives kAvx2; lower
  // requests stand.
  return static_cast<int>(level) > static_cast<int>(best) ? best : level;
}

std::atomic<int>& Setting() {
  // A function-local static, so the environment is read once, at the first call that touches the
  // setting, with thread-safe initialisation.
  static std::atomic<int> setting{
      static_cast<int>(InitialSimdLevel(std::getenv("QEL_SIMD_LEVEL")))};
  return setting;
}

}  // namespace

SimdLevel SupportedSimdLevel() {
  static const SimdLevel supported = DetectSupported();
  return supported;
}

SimdLevel CurrentSimdLevel() {
  // Relaxed order: the level is the only value read, and nothing else is published with it.
  return static_cast<SimdLevel>(Setting().load(std::memory_order_relaxed));
}

SimdLevel SetSimdLevel(SimdLevel level) {
  const SimdLevel effective = Lowered(level);
  Setting().store(static_cast<int>(effective), std::memory_order_relaxed);
  return effective;
}

bool ParseSimdLevel(const char* text, SimdLevel* level) {
  if (text == nullptr) return false;
  static const struct {
    const char* name;
    SimdLevel level;
  } kNames[] = {{"none", SimdLevel::kNone},
                {"sse2", SimdLevel::kSse2},
                {"avx2", SimdLevel::kAvx2},
                {"avx512", SimdLevel::kAvx512}};
  for (const auto& n : kNames) {
    size_t i = 0;
    // Compares case-insensitively until the name ends or a character differs; a shorter text stops
    // at its terminator, which matches no name character.
    while (n.name[i] != '\0' &&
           std::tolower(static_cast<unsigned char>(text[i])) == n.name[i]) {
      ++i;
    }
    // Both must end together: "avx" stops short of "avx2", and "avx2x" fails here.
    if (n.name[i] == '\0' && text[i] == '\0') {
      *level = n.level;
      return true;
    }
  }
  return false;
}

SimdLevel InitialSimdLevel(const char* environmentValue) {
  SimdLevel named;
  return ParseSimdLevel(environmentValue, &named) ? Lowered(named) : SupportedSimdLevel();
}

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kNone: return "none";
    case SimdLevel::kSse2: return "sse2";
    case SimdLevel::kAvx2: return "avx2";
    case SimdLevel::kAvx512: return "avx512";
  }
  return "none";
}
