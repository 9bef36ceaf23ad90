#include "bench/measure.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace bench {

namespace {
// A "VmXXX:  123 kB" line of /proc/self/status in bytes, or -1.
int64_t statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return std::stoll(line.substr(prefix.size())) * 1024;
        }
    }
    return -1;
}
int64_t minorFaults() {
    rusage usage{};
    return getrusage(RUSAGE_SELF, &usage) == 0 ? static_cast<int64_t>(usage.ru_minflt) : 0;
}
// The highest peak seen before the kernel's peak counter was last reset.
int64_t peakBeforeReset = 0;
}  // namespace

std::map<std::string, Measurement>& measurements() {
    static std::map<std::string, Measurement> table;
    return table;
}

int64_t processMaxRssBytes() {
    rusage usage{};
    int64_t now = statusBytes("VmHWM");
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        now = std::max<int64_t>(now, static_cast<int64_t>(usage.ru_maxrss) * 1024);  // in kB
    }
    return std::max(now, peakBeforeReset);
}

void RssWatch::start() {
    peakBeforeReset = processMaxRssBytes();
    // Writing 5 to clear_refs resets the kernel's peak resident size (VmHWM) of the process.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    peakReset_ = !clear.fail();
    startRss_ = statusBytes("VmRSS");
    startFaults_ = minorFaults();
}

int64_t RssWatch::pageFaults() const {
    return minorFaults() - startFaults_;
}

void keepFreedMemory() {
    mallopt(M_MMAP_MAX, 0);         // every block from the heap, none mapped on its own
    mallopt(M_TRIM_THRESHOLD, -1);  // never give the heap's top back to the kernel
}

int64_t RssWatch::growthBytes() const {
    if (!peakReset_ || startRss_ < 0) {
        return -1;
    }
    const int64_t peak = statusBytes("VmHWM");
    return peak < 0 ? -1 : std::max<int64_t>(0, peak - startRss_);
}

void evictCaches() {
    // 64 MiB: twice the 32 MiB last-level cache of the machines the figures come from.
    static constexpr size_t kEvictionBytes = size_t{64} << 20;
    static std::vector<unsigned char> buffer(kEvictionBytes);
    static unsigned char stamp = 0;
    ++stamp;
    for (size_t i = 0; i < buffer.size(); i += 64) {
        buffer[i] = stamp;
    }
    benchmark::ClobberMemory();
}

int iterationsForSize(int sizeIndex) {
    // The targets take the fastest run of each case: enough runs at every size that one quiet
    // run is among them on a shared machine.
    static constexpr int kIterations[] = {30, 15, 9};
    return kIterations[std::clamp(sizeIndex, 0, 2)];
}

namespace {

// The place of a case in the order of registration, shared by every kind of case.
int nextOrder() {
    static int registered = 0;
    return ++registered;
}

// Adds one run's figures to a case's.
void record(Measurement& m, const RunFigures& figures) {
    if (m.runs == 0) {
        m.bestSeconds = std::numeric_limits<double>::infinity();
    }
    m.bestSeconds = std::min(m.bestSeconds, figures.seconds);
    m.totalSeconds += figures.seconds;
    m.hostCalls = figures.hostCalls;
    if (figures.pairedSeconds >= 0.0) {
        m.pairedBestSeconds = m.runs == 0 ? figures.pairedSeconds
                                          : std::min(m.pairedBestSeconds, figures.pairedSeconds);
        m.pairedHostCalls = figures.pairedHostCalls;
    }
    m.pluginPeakBytes = std::max(m.pluginPeakBytes, figures.pluginPeakBytes);
    m.rssGrowthBytes = std::max(m.rssGrowthBytes, figures.rssGrowthBytes);
    m.pageFaults = std::max(m.pageFaults, figures.pageFaults);
    ++m.runs;
}

// Publishes a case's figures as counters, each name behind `prefix`. `meanSeconds` is the
// mean run of the case.
void publish(benchmark::State& state, const Measurement& m, const std::string& prefix) {
    using benchmark::Counter;
    const double work = m.work;
    const double meanSeconds = m.runs > 0 ? m.totalSeconds / m.runs : 0.0;
    state.counters[prefix + "work"] = Counter(work);
    if (prefix.empty()) {
        // Seconds per unit of work, from the mean run (Google Benchmark divides by the time).
        state.counters["s_per_" + m.unit] =
            Counter(work, Counter::kIsIterationInvariantRate | Counter::kInvert);
    } else {
        state.counters[prefix + "s_per_" + m.unit] = Counter(work > 0.0 ? meanSeconds / work : 0.0);
    }
    state.counters[prefix + "host_calls_per_" + m.unit] =
        Counter(work > 0.0 ? m.hostCalls / work : 0.0);
    if (m.pluginPeakBytes >= 0) {
        state.counters[prefix + "plugin_peak_B"] =
            Counter(static_cast<double>(m.pluginPeakBytes), Counter::kDefaults, Counter::kIs1024);
    }
    if (m.rssGrowthBytes >= 0) {
        state.counters[prefix + "rss_growth_B"] =
            Counter(static_cast<double>(m.rssGrowthBytes), Counter::kDefaults, Counter::kIs1024);
    }
    if (m.pageFaults >= 0) {
        state.counters[prefix + "page_faults"] = Counter(static_cast<double>(m.pageFaults));
    }
}

void publishProcessPeak(benchmark::State& state) {
    state.counters["max_rss_B"] =
        benchmark::Counter(static_cast<double>(processMaxRssBytes()), benchmark::Counter::kDefaults,
                           benchmark::Counter::kIs1024);
}

}  // namespace

void runCase(benchmark::State& state, const std::string& key, const Measurement& spec,
             const std::function<RunFigures()>& run) {
    Measurement m = spec;
    for (auto _ : state) {
        const RunFigures figures = run();
        if (!figures.error.empty()) {
            state.SkipWithError(figures.error.c_str());
            return;
        }
        state.SetIterationTime(figures.seconds);
        record(m, figures);
    }
    publish(state, m, "");
    publishProcessPeak(state);
    measurements()[key] = m;
}

void registerGrowthCases(const std::string& name, std::vector<SizedCase> sizes, int iterations) {
    for (SizedCase& size : sizes) {
        size.spec.order = nextOrder();
    }
    benchmark::RegisterBenchmark(
        name.c_str(),
        [sizes](benchmark::State& state) {
            std::vector<Measurement> figures;
            for (const SizedCase& size : sizes) {
                figures.push_back(size.spec);
            }
            for (auto _ : state) {
                double seconds = 0.0;
                for (size_t i = 0; i < sizes.size(); ++i) {
                    const RunFigures run = sizes[i].run();
                    if (!run.error.empty()) {
                        state.SkipWithError((sizes[i].key + ": " + run.error).c_str());
                        return;
                    }
                    seconds += run.seconds;
                    record(figures[i], run);
                }
                state.SetIterationTime(seconds);
            }
            for (size_t i = 0; i < sizes.size(); ++i) {
                // Counters by size, named after the case's rig: "<rig>.s_per_key" and so on.
                const std::string& key = sizes[i].key;
                publish(state, figures[i], key.substr(key.find('/') + 1) + ".");
                measurements()[key] = figures[i];
            }
            publishProcessPeak(state);
        })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
}

void registerCase(const std::string& key, const Measurement& given,
                  std::function<RunFigures()> run) {
    Measurement spec = given;
    spec.order = nextOrder();
    benchmark::RegisterBenchmark(
        key.c_str(), [key, spec, run](benchmark::State& state) { runCase(state, key, spec, run); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterationsForSize(spec.sizeIndex));
}

}  // namespace bench
