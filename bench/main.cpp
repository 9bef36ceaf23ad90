// fennrake-bench: Google Benchmark's report of every case, a compact table of the figures, then
// the table of targets judged from the figures of this run. Exit status 1 when a measured target
// failed, or, in a run of every case (no --benchmark_filter), when a target could not be measured
// (a case that stopped with an error measures nothing, and must not pass for it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string_view>

#include "bench/batch_bench.h"
#include "bench/command_bench.h"
#include "bench/copy_baseline_bench.h"
#include "bench/keying_bench.h"
#include "bench/measure.h"
#include "bench/mirror_bench.h"
#include "bench/scene_file_bench.h"
#include "bench/targets.h"

int main(int argc, char** argv) {
    bool everyCase = true;
    for (int i = 1; i < argc; ++i) {
        everyCase = everyCase && std::string_view(argv[i]).rfind("--benchmark_filter", 0) != 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    bench::keepFreedMemory();
    bench::registerKeyingBenchmarks();
    bench::registerCopyBaselineBenchmarks();
    bench::registerCommandBenchmarks();
    bench::registerMirrorBenchmarks();
    bench::registerSceneFileBenchmarks();
    bench::registerBatchBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    std::fflush(stdout);
    bench::printFigures(stdout);
    const bool met = bench::printTargets(stdout, everyCase);
    benchmark::Shutdown();
    return met ? 0 : 1;
}
