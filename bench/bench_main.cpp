// Runs every registered benchmark on one thread, then prints for each case that has a peer
// ("<group>/peer/<case>") the ratio peer time / our time for every other variant of the group
// ("<group>/<variant>/<case>"): above 1 means ours is faster. A case run with repetitions counts
// by the median of its repetitions. Cases with a "<group>/base/<case>"
// get the speed-up base time / time of every other variant the same way. A variant with a target
// (bench_targets.h) has it beside each of its ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_targets.h"

namespace {

std::map<std::string, double>& Targets() {
  static std::map<std::string, double> targets;
  return targets;
}

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the median of the repetitions stands for the case; without, the
  // single run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        m_times[name] = run.GetAdjustedRealTime();
        m_medians.insert(name);
      } else if (run.run_type == Run::RT_Iteration && m_medians.count(name) == 0) {
        m_times[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    struct Name {
      std::string group, variant, rest;
    };
    auto split = [](const std::string& full, Name* n) {
      const size_t a = full.find('/');
      const size_t b = a == std::string::npos ? a : full.find('/', a + 1);
      if (b == std::string::npos) return false;
      *n = {full.substr(0, a), full.substr(a + 1, b - a - 1), full.substr(b + 1)};
      return true;
    };
    auto print = [&](const char* baseline, const char* title) {
      std::printf("\n%s\n", title);
      for (const auto& [full, time] : m_times) {
        Name n;
        if (!split(full, &n) || n.variant == baseline) continue;
        const auto base = m_times.find(n.group + "/" + baseline + "/" + n.rest);
        if (base == m_times.end() || time <= 0) continue;
        const double ratio = base->second / time;
        std::printf("%-12s %-14s %-24s %6.2f", n.group.c_str(), n.variant.c_str(), n.rest.c_str(),
                    ratio);
        const auto target = Targets().find(n.group + "/" + n.variant);
        if (target != Targets().end()) {
          std::printf("  target %.2f %s", target->second,
                      ratio >= target->second ? "met" : "MISSED");
        }
        std::printf("\n");
      }
    };
    print("peer", "ratio = peer time / our time (above 1: ours is faster)");
    print("base", "speed-up = base time / time");
    // Each target over every case of the run: its lowest ratio against libyuv or libjpeg-turbo.
    if (!Targets().empty()) std::printf("\n");
    for (const auto& [groupVariant, goal] : Targets()) {
      double worst = 0;
      for (const auto& [full, time] : m_times) {
        Name n;
        if (!split(full, &n) || n.group + "/" + n.variant != groupVariant || time <= 0) continue;
        const auto peer = m_times.find(n.group + "/peer/" + n.rest);
        if (peer == m_times.end()) continue;
        const double ratio = peer->second / time;
        if (worst == 0 || ratio < worst) worst = ratio;
      }
      if (worst > 0) {
        std::printf("%s: lowest ratio %.2f against the target %.2f: %s\n", groupVariant.c_str(),
                    worst, goal, worst >= goal ? "met" : "MISSED");
      }
    }
  }

 private:
  std::map<std::string, double> m_times;
  std::set<std::string> m_medians;
};

}  // namespace

void SetRatioTarget(const std::string& groupVariant, double target) {
  Targets()[groupVariant] = target;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
