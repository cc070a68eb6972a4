/*
 * Sums, for each stage, the ticks between two QueryPerformanceCounter stamps and how many spans
 * were added, in relaxed atomics that every thread shares. The clock is built once, on first use,
 * from QEL_CAPTURE_STAGES, and with no path every call does nothing. StageReport appends each
 * stage's average in microseconds and starts its totals again.
 */
#include "stage_clock.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace tandro {

namespace {

const char* const kNames[] = {"publish_signal", "consumer_wake", "take_check", "copy",
                              "stamp",          "producer_wake", "downstream"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(Stage::kCount),
              "a name for every stage");

struct Totals {
  std::atomic<int64_t> ticks{0}, count{0};
};

struct Clock {
  std::wstring path;
  double usPerTick = 0;
  Totals totals[static_cast<size_t>(Stage::kCount)];
  Clock() {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"QEL_CAPTURE_STAGES", buffer, MAX_PATH);
    // A missing value, or one too long for the buffer (n is then the size needed), leaves the path
    // empty, so stages stay off.
    if (n == 0 || n >= MAX_PATH) return;
    path.assign(buffer, n);
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    usPerTick = 1e6 / static_cast<double>(f.QuadPart);
  }
};

Clock& TheClock() {
  static Clock clock;
  return clock;
}

}  // namespace

bool StagesOn() {
  // Read once, so later changes to the environment never turn stages on or off.
  static const bool on = !TheClock().path.empty();
  return on;
}

int64_t StageNow() {
  if (!StagesOn()) return 0;
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

void StageAdd(Stage stage, int64_t from, int64_t to) {
  // A from of 0 is StageNow's stamp while off; to < from drops a span stamped out of order.
  if (!StagesOn() || from == 0 || to < from) return;
  Totals& t = TheClock().totals[static_cast<size_t>(stage)];
  t.ticks.fetch_add(to - from, std::memory_order_relaxed);
  t.count.fetch_add(1, std::memory_order_relaxed);
}

void StageReport() {
  if (!StagesOn()) return;
  Clock& c = TheClock();
  FILE* f = _wfopen(c.path.c_str(), L"a");
  for (size_t i = 0; i < static_cast<size_t>(Stage::kCount); ++i) {
    // Each total is zeroed as it is read. For example, 3000 ticks over 3 spans at 0.1 us per tick
    // print "100.0 us (3)".
    int64_t ticks = c.totals[i].ticks.exchange(0), count = c.totals[i].count.exchange(0);
    if (f && count > 0)
      std::fprintf(f, "stage.%s=%.1f us (%lld)\n", kNames[i], ticks * c.usPerTick / count,
                   static_cast<long long>(count));
  }
  if (f) std::fclose(f);
}

}  // namespace tandro
