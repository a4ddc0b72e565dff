#pragma once
// The console report of Google Benchmark that also keeps each benchmark's time
// per iteration, so that main() can print the ratios against the reference
// measured in the same run. With repetitions, times are the means over them
// and medians the medians.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace velaris::bench {

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            const std::string &name = r.run_name.function_name;
            if (r.run_type == Run::RT_Iteration || (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean")) {
                times[name] = r.GetAdjustedRealTime();
                cpuTimes[name] = r.GetAdjustedCPUTime();
            } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians[name] = r.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes; // what the run cost this thread, whatever else the machine did
    std::map<std::string, double> medians;  // real time, when the benchmark ran repeatedly
};

} // namespace velaris::bench
