// Console output as usual, plus each benchmark's real time per iteration, so that a program can print
// the ratio of two of them last. With repetitions the ratio is of the medians, which a busy machine moves
// least; without, of the one run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // The median comes after the repetitions it sums up, so it replaces the last one's time.
            if (run.run_type == Run::RT_Iteration ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                nanoseconds_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of benchmark `a` over that of `b` (both run with UseRealTime); 0 when either did not run.
    double Ratio(const std::string& a, const std::string& b) const {
        const double y = Nanoseconds(b);
        return y <= 0 ? 0 : Nanoseconds(a) / y;
    }

    // The real time per iteration of a benchmark run with UseRealTime; 0 when it did not run.
    double Nanoseconds(const std::string& name) const {
        const auto found = nanoseconds_.find(name + "/real_time");
        return found == nanoseconds_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> nanoseconds_;
};
