#pragma once
// The console report of Google Benchmark that also keeps each benchmark's time
// per iteration, so that main() can print the ratios against the reference
// measured in the same run.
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
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
                cpuTimes[r.run_name.function_name] = r.GetAdjustedCPUTime();
            }
    }
    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes; // what the run cost this thread, whatever else the machine did
};

} // namespace velaris::bench
