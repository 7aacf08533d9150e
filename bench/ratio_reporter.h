// Console output as usual, plus each benchmark's real time per iteration, so that a program can print
// the ratio of two of them last.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                nanoseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of benchmark `a` over that of `b` (both run with UseRealTime); 0 when either did not run.
    double Ratio(const std::string& a, const std::string& b) const {
        const auto x = nanoseconds_.find(a + "/real_time");
        const auto y = nanoseconds_.find(b + "/real_time");
        return x == nanoseconds_.end() || y == nanoseconds_.end() || y->second <= 0 ? 0
                                                                                    : x->second / y->second;
    }

private:
    std::map<std::string, double> nanoseconds_;
};
