// What the benchmark programs share: their default arguments and a console reporter that keeps each
// repetition's time, so that a program can print its ratios last with their spread.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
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
                                                     "--benchmark_repetitions=5", "--benchmark_min_time=0.2"};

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

// A figure over the repetitions of a run: its median, lowest and highest.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;

    explicit operator bool() const { return median > 0; }
    // "1.62 (1.55-1.70)", or the median alone when every repetition gave it.
    std::string Text() const {
        char text[96];
        if (low == high)
            std::snprintf(text, sizeof text, "%.2f", median);
        else
            std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", median, low, high);
        return text;
    }
};

// Console output as usual, keeping each repetition's real time per iteration so that a program can print
// figures made of several benchmarks last. A ratio is taken repetition by repetition (the same repetition of
// each side, which random interleaving runs in the same round) and given as the median of those quotients
// with their range, so that one noisy repetition does not decide it. With repetitions, the console shows
// their aggregates alone; --benchmark_out keeps every repetition.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const auto& run : runs) {
            if (run.error_occurred) {
                shown.push_back(run);
                continue;
            }
            const double nanoseconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            std::vector<double>& times = repetitions_[run.run_name.str()];
            if (run.run_type == Run::RT_Iteration) {
                const size_t index = run.repetition_index > 0 ? static_cast<size_t>(run.repetition_index) : 0;
                if (times.size() <= index) times.resize(index + 1);
                times[index] = nanoseconds;
                if (run.repetitions > 1) continue;
            } else if (run.aggregate_name == "median" && times.empty()) {
                // Only the aggregates were reported (--benchmark_report_aggregates_only).
                times.push_back(nanoseconds);
            }
            shown.push_back(run);
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    // The time of benchmark `a` over that of `b` (both run with UseRealTime); empty when either did not run.
    Spread Ratio(const std::string& a, const std::string& b) const {
        return Figure({a, b}, [](const double* times) { return times[0] / times[1]; });
    }

    // `figure` of the real times (ns per iteration) of the named benchmarks, each in the order given, taken
    // in each repetition; empty when one of them did not run. A repetition whose figure is not above 0 (one
    // that a burst left with less time than the loop it subtracts) is left out.
    template <typename Formula>
    Spread Figure(std::initializer_list<std::string> names, const Formula& figure) const {
        std::vector<const std::vector<double>*> columns;
        size_t count = SIZE_MAX;
        for (const std::string& name : names) {
            const auto found = repetitions_.find(name + "/real_time");
            if (found == repetitions_.end()) return {};
            columns.push_back(&found->second);
            count = std::min(count, found->second.size());
        }
        std::vector<double> figures;
        std::vector<double> times(columns.size());
        for (size_t i = 0; i < count; ++i) {
            for (size_t c = 0; c < columns.size(); ++c)
                times[c] = (*columns[c])[i];
            if (const double value = figure(times.data()); value > 0) figures.push_back(value);
        }
        return SpreadOf(std::move(figures));
    }

    // The median real time per iteration of a benchmark run with UseRealTime, in ns; 0 when it did not run.
    double Nanoseconds(const std::string& name) const {
        const auto found = repetitions_.find(name + "/real_time");
        return found == repetitions_.end() ? 0 : SpreadOf(found->second).median;
    }

private:
    static Spread SpreadOf(std::vector<double> values) {
        if (values.empty()) return {};
        std::sort(values.begin(), values.end());
        const size_t middle = values.size() / 2;
        const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
        return {median, values.front(), values.back()};
    }

    // Each benchmark's real time per iteration in ns, by repetition.
    std::map<std::string, std::vector<double>> repetitions_;
};
