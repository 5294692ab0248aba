// A console reporter that remembers each benchmark's CPU time per iteration and, after the
// run, prints how many times faster the first-named benchmark of each pair is.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Each pair: (ours, peer); the ratio printed is peer time / our time.
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
        : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios of CPU time (peer / ours, above 1 means ours is faster):\n");
        for (const auto& [ours, peer] : pairs_) {
            auto a = seconds_.find(ours), b = seconds_.find(peer);
            if (a == seconds_.end() || b == seconds_.end() || a->second <= 0) continue;
            std::printf("  %-40s vs %-40s %6.2f\n", ours.c_str(), peer.c_str(),
                        b->second / a->second);
        }
    }

  private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> seconds_;
};
