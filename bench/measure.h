// What the benchmarks record beside Google Benchmark's own report: per measured case the
// fastest run, the work it did, host calls and memory, so that the target table printed after
// the benchmarks can be computed from the figures of this very run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/host.h"

namespace bench {

// One measured case: a command (or reference) at one size.
struct Measurement {
    std::string command;  // e.g. "3: Copy Sequence", "Reset_Position"
    int sizeIndex = 0;    // 0, 1, 2: the three sizes growing tenfold
    std::string unit;     // "key" or "item": what `work` counts
    double work = 0.0;    // units handled by one run
    double bestSeconds = 0.0;
    double totalSeconds = 0.0;
    int runs = 0;
    double hostCalls = 0.0;        // host calls of one run (sim::Host::calls.total)
    int64_t pluginPeakBytes = -1;  // most bytes the plug-in held at once; -1 when not measured
    int64_t rssGrowthBytes = -1;   // growth of the process's resident set during a run
    int64_t pageFaults = -1;       // minor page faults during a run (most of any run)
    // A case that times a second subject in alternation with its own (on the same rig, in the
    // same iterations, so that both see the same machine): the fastest of those runs.
    double pairedBestSeconds = 0.0;
    double pairedHostCalls = 0.0;
    int order = 0;  // place in the order the cases were registered
    int items = 0;  // the rig: items, and keys per channel
    int keysPerChannel = 0;

    double bestPerUnit() const { return work > 0.0 ? bestSeconds / work : 0.0; }
};

// The table of every case measured in this process, keyed by Google Benchmark's name.
std::map<std::string, Measurement>& measurements();

// The most bytes the process had resident at once so far. The kernel's own peak is reset by
// RssWatch, so the peaks seen before each reset are kept here as well.
int64_t processMaxRssBytes();

// Watches the resident set across one run: the peak counter of the kernel is reset at start
// (where the kernel allows it) and the growth over the resident size at start is reported,
// with the page faults the run took (each one a page the kernel had to find and clear).
class RssWatch {
  public:
    void start();
    int64_t growthBytes() const;  // -1 when the kernel gives no figures
    int64_t pageFaults() const;

  private:
    int64_t startRss_ = -1;
    int64_t startFaults_ = 0;
    bool peakReset_ = false;
};

// Makes the C library keep the memory the process frees, in its own heap, for the next
// allocations. Every iteration builds a fresh scene and frees it; by default the library gives
// big blocks and the top of its heap back to the kernel at once, so the next run of a big
// case takes fresh pages, each a page fault and a page cleared by the kernel, while a small
// case reuses what it freed. With this, every size reuses its memory alike, and the time
// measured is the command's, not the kernel's.
void keepFreedMemory();

// Pushes the scene out of the processor's caches before a timed run (by writing a buffer
// twice the size of the last-level cache), so that every size starts cold, as a command in
// Layout does; otherwise the small rigs would run from a cache their big versions overflow.
void evictCaches();

// Reads how long a run took, started and stopped around the command only.
class Stopwatch {
  public:
    void start() { begin_ = std::chrono::steady_clock::now(); }
    double stopSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
    }

  private:
    std::chrono::steady_clock::time_point begin_{};
};

// The result of one timed run, handed back by a case's run function.
struct RunFigures {
    double seconds = 0.0;
    double hostCalls = 0.0;
    int64_t pluginPeakBytes = -1;
    int64_t rssGrowthBytes = -1;
    int64_t pageFaults = -1;
    std::string error;            // non-empty: the run did not do what was measured
    double pairedSeconds = -1.0;  // the second subject's time, for cases that pair two
    double pairedHostCalls = 0.0;
};

// Times `body` as one run and returns what it returns: the caches are flushed and the resident
// set watched first, then the clock runs around `body` alone. Fills the run's seconds, page
// faults and growth of the resident set.
template <typename Body>
auto timeRun(RunFigures& figures, Body&& body) {
    RssWatch rss;
    evictCaches();
    rss.start();
    Stopwatch watch;
    watch.start();
    auto result = body();
    figures.seconds = watch.stopSeconds();
    figures.pageFaults = rss.pageFaults();
    figures.rssGrowthBytes = rss.growthBytes();
    return result;
}

// Drives a case: every iteration calls `run` (which builds its own scene outside its timed
// region and reports the timed figures), sets the manual iteration time and records the
// figures under `key` (the name the case was registered with). `spec` gives the command, size,
// unit and work. Publishes the per-unit time, host calls per unit and memory as counters.
void runCase(benchmark::State& state, const std::string& key, const Measurement& spec,
             const std::function<RunFigures()>& run);

// Registers a case under `key` with manual timing and the iterations of its size.
void registerCase(const std::string& key, const Measurement& given,
                  std::function<RunFigures()> run);

// Iterations of a growth benchmark: runs of every size.
constexpr int kGrowthIterations = 15;

// One size of a command measured for its growth: the key its figures are recorded under, what
// it measures, and its run.
struct SizedCase {
    std::string key;
    Measurement spec;
    std::function<RunFigures()> run;
};

// Registers the sizes of one command as one benchmark named `name`. Every iteration runs each
// size once, smallest first, and records each under its own key: the sizes take turns, so a
// slow spell of a shared machine (seconds long, as other guests come and go) slows every
// size alike, and the fastest run of each size comes from the same quiet moments. Compared
// with measuring one size after the other, this keeps the ratio between sizes, which is what
// the linear-growth target judges, from depending on when each size happened to run.
// The iteration time reported to Google Benchmark is the sum over the sizes.
void registerGrowthCases(const std::string& name, std::vector<SizedCase> sizes,
                         int iterations = kGrowthIterations);

// The sizes of a case: iterations per size index, few for the big ones (each iteration builds
// a fresh scene).
int iterationsForSize(int sizeIndex);

}  // namespace bench
