// Runs every registered benchmark on one thread, then prints for each case that has a peer
// ("<group>/peer/<case>") the ratio peer time / our time for every other variant of the group
// ("<group>/<variant>/<case>"): above 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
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
    std::printf("\nratio = peer time / our time (above 1: ours is faster)\n");
    for (const auto& [full, time] : m_times) {
      Name n;
      if (!split(full, &n) || n.variant == "peer") continue;
      const auto peer = m_times.find(n.group + "/peer/" + n.rest);
      if (peer == m_times.end() || time <= 0) continue;
      std::printf("%-12s %-10s %-24s %6.2f\n", n.group.c_str(), n.variant.c_str(),
                  n.rest.c_str(), peer->second / time);
    }
  }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
