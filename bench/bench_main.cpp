// Runs every benchmark with repetitions and prints, after Google Benchmark's own table, the
// median of each beside its multiple of the baseline copy. The machines are shared and noisy,
// and their speed drifts over a run of minutes, so the baseline is timed next to every
// benchmark, just before and just after it, and each ratio is taken to the mean of those two.
// A second table puts the thread counts of each benchmark side by side.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using curlweave::bench::BaselineCopy;

// Every benchmark reports in milliseconds (set per benchmark with Unit(kMillisecond)).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    bool ReportContext(const Context& context) override {
        before_ = baseline_.sampleMs();
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        const double after = baseline_.sampleMs();
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (run.run_type == Run::RT_Iteration && results_.count(name) != 0) continue;
            if (run.run_type == Run::RT_Aggregate || results_.count(name) == 0) {
                if (results_.count(name) == 0) names_.push_back(name);
                Result& r = results_[name];
                r.function = run.run_name.function_name;
                r.args = run.run_name.args;
                r.ms = run.GetAdjustedRealTime() * multiplierToMs(run.time_unit);
                r.baselineBefore = before_;
                r.baselineAfter = after;
                r.counters = run.counters;
            }
        }
        before_ = after;
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-62s %11s %10s %17s\n", "benchmark (median)", "ms", "x baseline", "baseline ms b/a");
        for (const std::string& name : names_) {
            const Result& r = results_[name];
            std::printf("%-62s %11.3f %10.2f %8.3f %8.3f", name.c_str(), r.ms, r.ratio(), r.baselineBefore,
                        r.baselineAfter);
            for (const auto& [counter, value] : r.counters) {
                std::printf("  %s=%.4g", counter.c_str(), static_cast<double>(value));
            }
            std::printf("\n");
        }
        printThreadColumns();
        std::fflush(stdout);
    }

private:
    struct Result {
        std::string function;
        std::string args;
        double ms = 0.0;
        double baselineBefore = 0.0;  // the baseline copy timed just before the benchmark ...
        double baselineAfter = 0.0;   // ... and just after it
        benchmark::UserCounters counters;
        double ratio() const {
            const double base = 0.5 * (baselineBefore + baselineAfter);
            return base > 0.0 ? ms / base : 0.0;
        }
    };

    // Benchmarks with a "threads" argument, one row per value of their other arguments: the
    // multiple of the baseline at each count, and the parallel efficiency (speed-up over one
    // thread divided by the number of threads) beside it.
    void printThreadColumns() {
        static const int64_t kCounts[] = {1, 2, 4, 8, 0};
        struct Row {
            std::map<int64_t, const Result*> byCount;
        };
        std::vector<std::string> rowNames;
        std::map<std::string, Row> rows;
        for (const std::string& name : names_) {
            const Result& r = results_[name];
            std::string rest;
            int64_t count = -1;
            size_t start = 0;
            while (start <= r.args.size()) {
                const size_t end = std::min(r.args.find('/', start), r.args.size());
                const std::string part = r.args.substr(start, end - start);
                if (part.rfind("threads:", 0) == 0) count = std::stoll(part.substr(8));
                else if (!part.empty()) rest += (rest.empty() ? "" : "/") + part;
                start = end + 1;
            }
            if (count < 0) continue;
            const std::string row = r.function + (rest.empty() ? "" : "/" + rest);
            if (rows.count(row) == 0) rowNames.push_back(row);
            rows[row].byCount[count] = &r;
        }
        if (rowNames.empty()) return;
        std::printf("\n%-52s", "x baseline (parallel efficiency) by threads");
        for (const int64_t n : kCounts) {
            if (n != 0) {
                std::printf(" %14lld", static_cast<long long>(n));
            } else {
                std::printf(" %14s", "all");
            }
        }
        std::printf("\n");
        for (const std::string& name : rowNames) {
            const Row& row = rows[name];
            const auto one = row.byCount.find(1);
            std::printf("%-52s", name.c_str());
            for (const int64_t n : kCounts) {
                const auto it = row.byCount.find(n);
                if (it == row.byCount.end()) {
                    std::printf(" %14s", "-");
                    continue;
                }
                const Result& r = *it->second;
                const auto threads = r.counters.find("threads");
                const double lent =
                    threads != r.counters.end() ? static_cast<double>(threads->second) : static_cast<double>(n);
                if (one == row.byCount.end() || n == 1 || lent <= 0.0 || r.ms <= 0.0) {
                    std::printf(" %14.2f", r.ratio());
                } else {
                    std::printf(" %7.2f (%4.2f)", r.ratio(), one->second->ms / r.ms / lent);
                }
            }
            std::printf("\n");
        }
    }

    static double multiplierToMs(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1e-6;
            case benchmark::kMicrosecond: return 1e-3;
            case benchmark::kMillisecond: return 1.0;
            case benchmark::kSecond: return 1e3;
        }
        return 1.0;
    }

    BaselineCopy baseline_;
    double before_ = 0.0;
    std::map<std::string, Result> results_;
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
