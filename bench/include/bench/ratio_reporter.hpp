// Console output of Google Benchmark plus each benchmark's time per iteration (the median of
// its repetitions when repeated, or the fastest repetition where the benchmark computes a "min"
// statistic), so that a benchmark program can print its ratios against a baseline at the end.
// Wall times go to `times`; the CPU time of the benchmark's own thread goes to `cpu_times`, the
// honest measure of work on a loaded machine.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brelk::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions (--benchmark_repetitions, or a benchmark's own) the median stands for
        // the benchmark, under its name and arguments alone; a "min" statistic, where there is
        // one, wins over the median: on a machine shared with other load the least disturbed
        // repetition is the closest to the code's own cost.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = key(run);
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (fastest || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !fastest_taken.count(name))) {
                times[name] = run.GetAdjustedRealTime();
                cpu_times[name] = run.GetAdjustedCPUTime();
                aggregated.insert(name);
                if (fastest) fastest_taken.insert(name);
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !aggregated.count(name)) {
                times[name] = run.GetAdjustedRealTime();
                cpu_times[name] = run.GetAdjustedCPUTime();
            }
        }
    }
    static std::string key(const Run& run) {
        const auto& name = run.run_name;
        return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
    }
    // The time of one benchmark over another's, when both ran.
    std::optional<double> ratio(const std::string& name, const std::string& baseline) const {
        auto found = times.find(name);
        auto base = times.find(baseline);
        if (found == times.end() || base == times.end() || base->second <= 0) return std::nullopt;
        return found->second / base->second;
    }

    std::map<std::string, double> times;
    std::map<std::string, double> cpu_times;
    std::set<std::string> aggregated;     // repeated benchmarks, whose aggregate stands for them
    std::set<std::string> fastest_taken;  // those of them that their fastest repetition stands for
};

} // namespace brelk::bench
