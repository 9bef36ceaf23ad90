#include "bench/batch_bench.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "sim/host.h"

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;

constexpr int kScenes = 1000;
constexpr int kFewScenes = kScenes / 10;
constexpr int kRounds = 3;
// Bones of the generated scene, and keys on each of their nine channels: about 100 KB.
constexpr int kBones = 40;
constexpr int kKeys = 10;

BatchFacts& facts() {
    static BatchFacts value;
    return value;
}

fs::path binFolder() {
    return fs::path(sim::defaultModulePath()).parent_path();
}

fs::path batchFolder() {
    return binFolder().parent_path() / "scenes" / "batch";
}

// One scene as a technical director's show holds many: one object, bones with keys on every
// channel, the first bone selected.
std::string sceneText() {
    static const char* const kChannels[] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::ostringstream text;
    text << "{\"format\": \"fennrake-scene\", \"version\": 1, \"frameRate\": 30,\n"
            " \"selection\": [\"Bone0\"],\n \"items\": [\n  {\"kind\": \"object\", \"name\": "
            "\"Body\"}";
    char number[32];
    for (int b = 0; b < kBones; ++b) {
        text << ",\n  {\"kind\": \"bone\", \"name\": \"Bone" << b
             << "\", \"owner\": \"Body\", \"channels\": {";
        for (int c = 0; c < 9; ++c) {
            text << (c ? "," : "") << "\n    \"" << kChannels[c] << "\": [";
            for (int k = 0; k < kKeys; ++k) {
                std::snprintf(number, sizeof number, "%.3f", value(random));
                text << (k ? "," : "") << "{\"frame\":" << k * 3 << ",\"value\":" << number << "}";
            }
            text << "]";
        }
        text << "}}";
    }
    text << "\n ]\n}\n";
    return text.str();
}

// The scenes, the run file and the output folders, made again on every run of the benchmark
// (the scenes are small; a scene of another generator would measure another thing).
std::vector<std::string> makeScenes(std::string& steps) {
    const fs::path folder = batchFolder();
    fs::remove_all(folder);
    fs::create_directories(folder / "scenes");
    fs::create_directories(folder / "out-one");
    fs::create_directories(folder / "out-all");
    const std::string text = sceneText();
    std::vector<std::string> scenes;
    char name[32];
    for (int i = 0; i < kScenes; ++i) {
        std::snprintf(name, sizeof name, "shot%04d.json", i);
        scenes.push_back((folder / "scenes" / name).string());
        std::ofstream(scenes.back(), std::ios::binary) << text;
    }
    steps = (folder / "steps.txt").string();
    std::ofstream(steps) << "Reset_Position\n";
    return scenes;
}

struct Run {
    bool ok = false;
    double seconds = 0.0;
    int64_t peakBytes = 0;  // the program's own peak resident size, as last seen
    std::string out;        // standard output, when asked for
};

int64_t peakOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoll(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// Runs a program (no shell), its output discarded or kept in `output`, watching its own peak
// resident size (VmHWM, which its children do not count in) until it ends.
Run runWatched(const std::vector<std::string>& arguments, const std::string& output = "") {
    Run run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const auto begin = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        run.peakBytes = std::max(run.peakBytes, peakOf(child));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!output.empty()) {
        std::ifstream in(output);
        std::getline(in, run.out);
    }
    return run;
}

std::vector<std::string> batchArguments(const std::vector<std::string>& scenes, size_t count,
                                        const std::string& steps, const std::string& outDir,
                                        unsigned jobs) {
    std::vector<std::string> arguments = {(binFolder() / "fennrake-host").string(),
                                          "batch",
                                          sim::defaultModulePath(),
                                          "--steps",
                                          steps,
                                          "--out-dir",
                                          outDir,
                                          "--jobs",
                                          std::to_string(jobs),
                                          "--quiet"};
    arguments.insert(arguments.end(), scenes.begin(), scenes.begin() + count);
    return arguments;
}

// The largest process of a run, the run and its children (each child's peak resident size as
// the kernel keeps it), from a small parent of its own: a child takes the peak of the process
// it was started from as the first value of its own.
constexpr const char* kPythonTreePeak =
    "import resource, subprocess, sys\n"
    "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)\n"
    "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";

int64_t largestProcess(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"python3", "-c", kPythonTreePeak};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const Run run = runWatched(command, (batchFolder() / "peak.txt").string());
    return run.ok && !run.out.empty() ? std::stoll(run.out) * 1024 : 0;
}

void measureBatch(benchmark::State& state) {
    BatchFacts& f = facts();
    f = BatchFacts{};
    f.cores = std::max(1u, std::thread::hardware_concurrency());
    f.scenes = kScenes;
    std::string steps;
    const std::vector<std::string> scenes = makeScenes(steps);
    f.sceneBytes = fs::file_size(scenes[0]);
    const std::string outOne = (batchFolder() / "out-one").string();
    const std::string outAll = (batchFolder() / "out-all").string();
    std::vector<double> speedups;
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < kRounds; ++round) {
            // One job and every job in each round, the first of the two taking turns, so that
            // both see the same spells of the shared machine.
            Run one;
            Run all;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == (round % 2 == 0)) {
                    one = runWatched(batchArguments(scenes, kScenes, steps, outOne, 1));
                } else {
                    all = runWatched(batchArguments(scenes, kScenes, steps, outAll, f.cores));
                }
            }
            if (!one.ok || !all.ok) {
                f.error = "fennrake-host batch failed";
                state.SkipWithError(f.error.c_str());
                return;
            }
            f.oneJobSeconds.push_back(one.seconds);
            f.allJobsSeconds.push_back(all.seconds);
            speedups.push_back(one.seconds / all.seconds);
            f.parentPeakManyBytes = std::max({f.parentPeakManyBytes, one.peakBytes, all.peakBytes});
            total += one.seconds + all.seconds;
        }
        state.SetIterationTime(total);
    }
    std::sort(speedups.begin(), speedups.end());
    f.medianSpeedup = speedups[speedups.size() / 2];
    const Run few = runWatched(batchArguments(scenes, kFewScenes, steps, outAll, f.cores));
    f.parentPeakFewBytes = few.peakBytes;
    f.largestProcessBytes = largestProcess(batchArguments(scenes, kScenes, steps, outAll, f.cores));
    f.oneSceneBytes = largestProcess(
        {(binFolder() / "fennrake-host").string(), "batch", sim::defaultModulePath(), "--scene",
         scenes[0], "--steps", steps, "--out", (batchFolder() / "alone.json").string(), "--quiet"});
    if (!few.ok || f.largestProcessBytes <= 0 || f.oneSceneBytes <= 0) {
        f.error = "cannot measure the memory of fennrake-host batch";
        state.SkipWithError(f.error.c_str());
        return;
    }
    f.measured = true;
    state.counters["speedup"] = f.medianSpeedup;
    state.counters["cores"] = f.cores;
}

}  // namespace

const BatchFacts& batchFacts() {
    return facts();
}

void registerBatchBenchmarks() {
    benchmark::RegisterBenchmark("batch.scenes/1000", measureBatch)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
