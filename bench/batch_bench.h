// `fennrake-host batch` over 1,000 generated scenes of about 100 KB, one step: the run on every
// processor against the run on one, in paired rounds, and the memory of the run against the
// number of scenes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct BatchFacts {
    bool measured = false;
    std::string error;
    unsigned cores = 0;  // the jobs of the parallel run: one per processor
    int scenes = 0;
    uint64_t sceneBytes = 0;            // one generated scene
    std::vector<double> oneJobSeconds;  // per round
    std::vector<double> allJobsSeconds;
    double medianSpeedup = 0.0;       // the median over the rounds of one job's time / all jobs'
    int64_t parentPeakFewBytes = 0;   // the batch process's own peak, over a tenth of the scenes
    int64_t parentPeakManyBytes = 0;  // the same over every scene
    int64_t largestProcessBytes = 0;  // the largest process of a run over every scene
    int64_t oneSceneBytes = 0;        // the one-scene form on one of the scenes, alone
};

const BatchFacts& batchFacts();

// The case "batch.scenes/1000".
void registerBatchBenchmarks();

}  // namespace bench
