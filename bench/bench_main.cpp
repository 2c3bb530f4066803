// Runs every benchmark with repetitions and prints, after Google Benchmark's own table, the
// median of each beside its multiple of the baseline copy measured in the same run. The
// machines are shared and noisy, so ratios to the floor are what we compare across runs.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kBaselineName = "BaselineCopyFloatRGBA1080p";

// Every benchmark reports in milliseconds (set per benchmark with Unit(kMillisecond)).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (run.run_type == Run::RT_Iteration && medians_.count(name) != 0) continue;
            if (run.run_type == Run::RT_Aggregate || medians_.count(name) == 0) {
                if (order_.count(name) == 0) {
                    order_[name] = order_.size();
                    names_.push_back(name);
                }
                medians_[name] = run.GetAdjustedRealTime() * multiplierToMs(run.time_unit);
                counters_[name] = run.counters;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = medians_.find(kBaselineName);
        std::printf("\n%-58s %12s %12s\n", "benchmark (median)", "ms", "x baseline");
        for (const std::string& name : names_) {
            const double ms = medians_[name];
            if (base != medians_.end() && base->second > 0.0) {
                std::printf("%-58s %12.3f %12.2f", name.c_str(), ms, ms / base->second);
            } else {
                std::printf("%-58s %12.3f %12s", name.c_str(), ms, "-");
            }
            for (const auto& [counter, value] : counters_[name]) {
                std::printf("  %s=%.4g", counter.c_str(), static_cast<double>(value));
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    static double multiplierToMs(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1e-6;
            case benchmark::kMicrosecond: return 1e-3;
            case benchmark::kMillisecond: return 1.0;
            case benchmark::kSecond: return 1e3;
        }
        return 1.0;
    }
    std::map<std::string, double> medians_;
    std::map<std::string, benchmark::UserCounters> counters_;
    std::map<std::string, size_t> order_;
    std::vector<std::string> names_;
};

}  // namespace

int main(int argc, char** argv) {
    // Repetitions with aggregates unless the caller chose otherwise.
    std::vector<char*> args(argv, argv + argc);
    bool hasRepetitions = false;
    for (int i = 1; i < argc; ++i) hasRepetitions |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    if (!hasRepetitions) {
        args.push_back(repetitions);
        args.push_back(aggregatesOnly);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
