// Console output of Google Benchmark plus each benchmark's time per iteration (the median of
// its repetitions when repeated), so that a benchmark program can print its ratios against a
// baseline at the end.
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
        // With repetitions (--benchmark_repetitions) the median stands for the benchmark.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[run.run_name.str()] = run.GetAdjustedRealTime();
                medians.insert(run.run_name.str());
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !medians.count(run.benchmark_name())) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }
    // The time of one benchmark over another's, when both ran.
    std::optional<double> ratio(const std::string& name, const std::string& baseline) const {
        auto found = times.find(name);
        auto base = times.find(baseline);
        if (found == times.end() || base == times.end() || base->second <= 0) return std::nullopt;
        return found->second / base->second;
    }

    std::map<std::string, double> times;
    std::set<std::string> medians;
};

} // namespace brelk::bench
