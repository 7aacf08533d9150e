// Console output as usual, plus each benchmark's real time per iteration, so that a program can print
// the ratio of two of them last. With repetitions the ratio is of the medians, which a busy machine moves
// least; without, of the one run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

// A program's arguments for benchmark::Initialize, with a default put in for each flag of kDefaults the user
// did not give. The ratios compare benchmarks that run at different moments, and on a shared machine a burst
// of other work lasting seconds slows whichever benchmark runs then; repetitions of one benchmark back to
// back all fall into the same burst. So, unless told otherwise, the repetitions of all benchmarks are short
// and run interleaved in random order, so that each median spans the whole run and both sides of a ratio meet
// the same bursts.
class BenchmarkArguments {
public:
    static constexpr std::string_view kDefaults[] = {"--benchmark_enable_random_interleaving=true",
                                                     "--benchmark_repetitions=5", "--benchmark_min_time=0.2",
                                                     "--benchmark_report_aggregates_only=true"};

    BenchmarkArguments(int argc, char** argv) : values_(argv, argv + argc) {
        for (const std::string_view flag : kDefaults) {
            const std::string_view name = flag.substr(0, flag.find('='));
            bool given = false;
            for (int i = 1; i < argc && !given; ++i) {
                const std::string_view arg(argv[i]);
                given = arg.starts_with(name) && (arg.size() == name.size() || arg[name.size()] == '=');
            }
            if (!given) defaults_.emplace_back(flag);
        }
        // After the program's name, before the user's own arguments.
        for (std::string& flag : defaults_)
            values_.insert(values_.begin() + 1, flag.data());
        count_ = static_cast<int>(values_.size());
        values_.push_back(nullptr);
    }
    BenchmarkArguments(const BenchmarkArguments&) = delete;
    BenchmarkArguments& operator=(const BenchmarkArguments&) = delete;

    int* count() { return &count_; }
    char** values() { return values_.data(); }

private:
    std::vector<std::string> defaults_;
    std::vector<char*> values_;
    int count_ = 0;
};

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
