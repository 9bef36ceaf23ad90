#include "bench/scene_file_bench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/command_bench.h"
#include "bench/measure.h"
#include "bench/rig.h"
#include "sim/host.h"
#include "sim/panel.h"

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;

// The JSON work Python does for the same file, written to a file and flushed to the disk as the
// program writes its scene: what the targets compare the program to.
constexpr const char* kPythonLoadDump =
    "import json, os, sys\n"
    "with open(sys.argv[1], encoding='utf-8') as f:\n"
    "    scene = json.load(f)\n"
    "with open(sys.argv[2], 'w', encoding='utf-8') as f:\n"
    "    json.dump(scene, f)\n"
    "    f.flush()\n"
    "    os.fsync(f.fileno())\n";

// "Tallimorph" on every selected item: the dialog opened, a mode chosen, confirmed, the mode run.
// The rig keys frames 0 and 1 of every channel; its selection reads L, R, L, R, ... (mirror
// pairs, partners by the suffix), so the pair modes work on every pair of it.
struct TallimorphMode {
    const char* key;  // the case's name: command.Tallimorph/N for the first, .KEY/N after
    const char* script;
};
constexpr TallimorphMode kTallimorphModes[] = {
    {"", "choose mode \"1: Set Value\"\ntype Frame 20\ntoggle A H\nvalue H 45\nconfirm\n"},
    {"Copy", "choose mode \"2: Copy\"\ncheck s off\ntype Frame 30\nset A position on\nconfirm\n"},
    {"CopySequence",
     "choose mode \"3: Copy Sequence\"\ncheck s off\ntype Frame 0\ntype - 1\ntype Shift 0\n"
     "set A rotation on\nset R H on\nconfirm\n"},
    {"CopyPair", "choose mode \"4: Copy Pair\"\ntype Frame 15\nset A P on\nconfirm\n"},
    {"CopyPairSequence",
     "choose mode \"5: Copy Pair Sequence\"\ntype Frame 0\ntype - 1\ntype Shift 10\n"
     "set A rotation on\nset R H on\nconfirm\n"},
    {"AddValue", "choose mode \"6: Add Value\"\ntype Frame 20\nset A H on\nvalue H 10\nconfirm\n"},
    {"AddExtra",
     "choose mode \"7: Add Extra\"\ncheck s off\ntype Frame 10\nset A Y on\nvalue Y 0.25\n"
     "confirm\n"},
    {"AddSequence",
     "choose mode \"8: Add Sequence\"\ntype Frame 0\ntype - 1\nset A P on\nvalue P 5\nconfirm\n"},
    {"AddSeqExtra",
     "choose mode \"9: Add Seq Extra\"\ntype Frame 0\ntype - 1\nset A P on\nvalue P 5\n"
     "confirm\n"},
    {"CopyFindPair",
     "choose mode \"0: Copy FindPair\"\nchoose Suffix \"str_L:R\"\ntype Frame 20\n"
     "set A rotation on\nset R H on\nset R B on\nconfirm\n"},
    {"CopyFindPairSequence",
     "choose mode \"-:Copy FindPair Sequence\"\nchoose Suffix \"str_L:R\"\ntype Frame 0\n"
     "type - 1\ntype Shift 0\nset A P on\nconfirm\n"},
    {"CopySequenceOwn",
     "choose mode \"^:Copy Sequence Own\"\ntype Frame 0\ntype - 1\ntype Shift 60\n"
     "set A rotation on\nconfirm\n"},
};
// Runs of every size of a mode other than the first: fewer than the other growth cases, each
// builds a scene of 10^5 items.
constexpr int kModeIterations = 5;

// Rounds of the paired cases: each subject once a round, in turn.
constexpr int kRigRounds = 5;
constexpr int kFewKeysRounds = 3;
// What the 10^6-bone run needs free (its peak is about 2.8 GB) before it is started.
constexpr int64_t kFewKeysMemoryBytes = int64_t{6} << 30;

SceneFileFacts& facts() {
    static SceneFileFacts value;
    return value;
}

BoneGrowthFacts& growthFacts() {
    static BoneGrowthFacts value;
    return value;
}

LwsFileFacts& lwsFacts() {
    static LwsFileFacts value;
    return value;
}

fs::path binFolder() {
    return fs::path(sim::defaultModulePath()).parent_path();
}

fs::path sceneFolder() {
    const fs::path folder = binFolder().parent_path() / "scenes";
    fs::create_directories(folder);
    return folder;
}

struct ChildRun {
    bool ok = false;
    double seconds = 0.0;
    int64_t peakBytes = 0;
    std::string error;
};

// Times a program and measures its peak resident size from a small parent of its own, which
// prints "SECONDS KILOBYTES". A child this process starts takes this process's own resident size
// as the first value of its peak (Linux carries the high-water mark of the memory a program was
// started from into the maximum wait4 reports), so with this process large, wait4 would report
// this process, not the child. Every subject of a paired case runs under the same parent.
constexpr const char* kPythonTimedPeak =
    "import resource, subprocess, sys, time\n"
    "begin = time.perf_counter()\n"
    "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)\n"
    "seconds = time.perf_counter() - begin\n"
    "print(seconds, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";

// Runs a program (no shell) with its output discarded, or written to `output`; its wall time and
// peak resident size (see kPythonTimedPeak for when the latter is this process's).
ChildRun runChild(const std::vector<std::string>& arguments, const std::string& output = "") {
    ChildRun run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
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
        run.error = "cannot start " + arguments[0];
        return run;
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.peakBytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok) {
        run.error = arguments[0] + " " + arguments[1] + " failed";
    }
    return run;
}

// A generated scene is kept in build-bench/scenes/ between runs, and made again when the
// generator changed after it was made (a scene of an older generator measures another thing).
std::string makeScene(const std::string& name, const std::vector<std::string>& arguments) {
    const fs::path path = sceneFolder() / name;
    const fs::path generator = FENNRAKE_SOURCE_DIR "/bench/make_scene.py";
    std::error_code ignored;
    if (!fs::exists(path) ||
        fs::last_write_time(path, ignored) < fs::last_write_time(generator, ignored)) {
        std::vector<std::string> command = {"python3", generator.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back(path.string() + ".new");
        if (!runChild(command).ok) {
            return {};
        }
        fs::rename(path.string() + ".new", path);
    }
    return path.string();
}

std::vector<std::string> bonesArguments(int n) {
    return {"rig", "--bones", std::to_string(n), "--keys", "2", "--per-object", "4000"};
}

// `fennrake-host run` of Reset_Position on a scene; a .lws scene holds no selection, so the
// rig's first bone is named.
std::vector<std::string> hostArguments(const std::string& scene, const std::string& out) {
    std::vector<std::string> arguments = {(binFolder() / "fennrake-host").string(),
                                          "run",
                                          sim::defaultModulePath(),
                                          "--scene",
                                          scene,
                                          "--command",
                                          "Reset_Position",
                                          "--out",
                                          out};
    if (fs::path(scene).extension() == ".lws") {
        arguments.insert(arguments.end(), {"--select", "Bone0"});
    }
    return arguments;
}

ChildRun runHost(const std::string& scene, const std::string& out) {
    return runChild(hostArguments(scene, out));
}

// One run of a program under the timing parent: its wall time and peak resident size.
ChildRun timedRun(const std::vector<std::string>& arguments) {
    const fs::path report = sceneFolder() / "timed-run.txt";
    std::vector<std::string> command = {"python3", "-c", kPythonTimedPeak};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildRun run = runChild(command, report.string());
    std::ifstream in(report);
    double seconds = 0.0;
    int64_t kilobytes = 0;
    if (!run.ok || !(in >> seconds >> kilobytes)) {
        run.ok = false;
        run.error = "cannot run " + arguments[0] + " under python3";
        return run;
    }
    run.seconds = seconds;
    run.peakBytes = kilobytes * 1024;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string pythonVersion() {
    const fs::path report = sceneFolder() / "python-version.txt";
    runChild({"python3", "-c", "import platform; print('Python', platform.python_version())"},
             report.string());
    std::ifstream in(report);
    std::string version;
    std::getline(in, version);
    return version.empty() ? "python3" : version;
}

bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

// Runs every subject once a round, in turns, the first of a round changing each round:
// runs[subject][round]. False, with `error`, when a run failed or `beforeRound` refused.
bool runInTurns(const std::vector<std::vector<std::string>>& subjects, int rounds,
                std::vector<std::vector<ChildRun>>& runs, std::string& error,
                const std::function<bool(std::string&)>& beforeRound = nullptr) {
    runs.assign(subjects.size(), {});
    for (int round = 0; round < rounds; ++round) {
        if (beforeRound && !beforeRound(error)) {
            return false;
        }
        for (size_t turn = 0; turn < subjects.size(); ++turn) {
            const size_t which = (turn + static_cast<size_t>(round)) % subjects.size();
            runs[which].push_back(timedRun(subjects[which]));
            if (!runs[which].back().ok) {
                error = runs[which].back().error;
                return false;
            }
        }
    }
    return true;
}

double medianSeconds(const std::vector<ChildRun>& runs) {
    std::vector<double> seconds;
    for (const ChildRun& run : runs) {
        seconds.push_back(run.seconds);
    }
    return median(seconds);
}

// The median over the rounds of a's time against b's in the same round.
double medianRatio(const std::vector<ChildRun>& a, const std::vector<ChildRun>& b) {
    std::vector<double> ratios;
    for (size_t round = 0; round < a.size() && round < b.size(); ++round) {
        ratios.push_back(a[round].seconds / b[round].seconds);
    }
    return median(ratios);
}

int64_t mostPeakBytes(const std::vector<ChildRun>& runs) {
    int64_t most = 0;
    for (const ChildRun& run : runs) {
        most = std::max(most, run.peakBytes);
    }
    return most;
}

double totalSeconds(const std::vector<std::vector<ChildRun>>& runs) {
    double total = 0.0;
    for (const auto& subject : runs) {
        for (const ChildRun& run : subject) {
            total += run.seconds;
        }
    }
    return total;
}

// The rig: fennrake-host, the floor and Python in turns, each round in another order.
void measureRig(benchmark::State& state) {
    SceneFileFacts& f = facts();
    const std::string scene = makeScene("rig-4000x40.json", {"rig"});
    const std::string compact = makeScene("rig-4000x40.compact.json", {"compact", scene});
    if (scene.empty() || compact.empty()) {
        state.SkipWithError("cannot make the scene (python3 bench/make_scene.py)");
        return;
    }
    const std::string out = (sceneFolder() / "rig-out.json").string();
    const std::string again = (sceneFolder() / "rig-out-again.json").string();
    const std::string floorOut = (sceneFolder() / "rig-floor.json").string();
    const std::string pythonOut = (sceneFolder() / "rig-python.json").string();
    const std::vector<std::vector<std::string>> subjects = {
        hostArguments(scene, out),
        {(binFolder() / "fennrake-floor").string(), scene, floorOut},
        {"python3", "-c", kPythonLoadDump, scene, pythonOut}};
    for (auto _ : state) {
        std::vector<std::vector<ChildRun>> runs;
        std::string error;
        if (!runInTurns(subjects, kRigRounds, runs, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        f.rounds = kRigRounds;
        f.hostSeconds = medianSeconds(runs[0]);
        f.floorSeconds = medianSeconds(runs[1]);
        f.pythonSeconds = medianSeconds(runs[2]);
        f.overFloor = medianRatio(runs[0], runs[1]);
        f.overPython = medianRatio(runs[0], runs[2]);
        f.hostPeakBytes = mostPeakBytes(runs[0]);
        f.measured = true;
        state.SetIterationTime(totalSeconds(runs));
    }
    f.python = pythonVersion();
    f.fileBytes = fs::file_size(scene);
    f.writtenBytes = fs::file_size(out);
    f.compactBytes = fs::file_size(compact);
    // The written scene once more through the same command, which has nothing left to change.
    f.rewrittenIdentical = runHost(out, again).ok && sameBytes(out, again);
    state.counters["host_s"] = f.hostSeconds;
    state.counters["floor_s"] = f.floorSeconds;
    state.counters["python_s"] = f.pythonSeconds;
    state.counters["peak_B"] = static_cast<double>(f.hostPeakBytes);
}

// The JSON rig written as .lws by fennrake-host convert, made again when the JSON rig is newer.
std::string makeLwsScene(const std::string& json) {
    const fs::path path = sceneFolder() / "rig-4000x40.lws";
    std::error_code ignored;
    if (!fs::exists(path) || fs::last_write_time(path, ignored) < fs::last_write_time(json)) {
        const std::string made = path.string() + ".new.lws";
        if (!runChild({(binFolder() / "fennrake-host").string(), "convert", json, made}).ok) {
            return {};
        }
        fs::rename(made, path);
    }
    return path.string();
}

// The rig as .lws against the same rig as JSON, in turns.
void measureLwsRig(benchmark::State& state) {
    LwsFileFacts& f = lwsFacts();
    const std::string json = makeScene("rig-4000x40.json", {"rig"});
    const std::string lws = json.empty() ? std::string() : makeLwsScene(json);
    if (lws.empty()) {
        state.SkipWithError("cannot make the .lws rig (fennrake-host convert)");
        return;
    }
    const std::string out = (sceneFolder() / "rig-out.lws").string();
    const std::string again = (sceneFolder() / "rig-out-again.lws").string();
    const std::string jsonOut = (sceneFolder() / "rig-out.json").string();
    for (auto _ : state) {
        std::vector<std::vector<ChildRun>> runs;
        std::string error;
        if (!runInTurns({hostArguments(lws, out), hostArguments(json, jsonOut)}, kRigRounds, runs,
                        error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        f.lwsSeconds = medianSeconds(runs[0]);
        f.jsonSeconds = medianSeconds(runs[1]);
        f.overJson = medianRatio(runs[0], runs[1]);
        f.peakBytes = mostPeakBytes(runs[0]);
        f.measured = true;
        state.SetIterationTime(totalSeconds(runs));
    }
    f.fileBytes = fs::file_size(lws);
    // The written file once more through the same command, which has nothing left to change,
    // and the file converted to .lws as it is.
    f.rewrittenIdentical = runHost(out, again).ok && sameBytes(out, again);
    f.convertedIdentical =
        runChild({(binFolder() / "fennrake-host").string(), "convert", lws, again}).ok &&
        sameBytes(lws, again);
    state.counters["lws_s"] = f.lwsSeconds;
    state.counters["json_s"] = f.jsonSeconds;
    state.counters["peak_B"] = static_cast<double>(f.peakBytes);
}

int64_t availableMemoryBytes() {
    std::ifstream in("/proc/meminfo");
    std::string name;
    int64_t kilobytes = 0;
    std::string unit;
    while (in >> name >> kilobytes >> unit) {
        if (name == "MemAvailable:") {
            return kilobytes * 1024;
        }
    }
    return 0;
}

// The rig of few keys at 10^5 and 10^6 bones, in turns.
void measureFewKeys(benchmark::State& state) {
    BoneGrowthFacts& f = growthFacts();
    const std::string small = makeScene("bones-100000.json", bonesArguments(100000));
    const std::string big = makeScene("bones-1000000.json", bonesArguments(1000000));
    if (small.empty() || big.empty()) {
        state.SkipWithError("cannot make the scenes (python3 bench/make_scene.py)");
        return;
    }
    const std::string out = (sceneFolder() / "out-fewkeys.json").string();
    const auto enoughMemory = [](std::string& error) {
        error = "too little free memory for the 10^6-bone run (6 GiB)";
        return availableMemoryBytes() >= kFewKeysMemoryBytes;
    };
    for (auto _ : state) {
        std::vector<std::vector<ChildRun>> runs;
        std::string error;
        if (!runInTurns({hostArguments(small, out), hostArguments(big, out)}, kFewKeysRounds, runs,
                        error, enoughMemory)) {
            state.SkipWithError(error.c_str());
            return;
        }
        f.rounds = kFewKeysRounds;
        f.smallSeconds = medianSeconds(runs[0]);
        f.bigSeconds = medianSeconds(runs[1]);
        f.growth = medianRatio(runs[1], runs[0]);
        f.smallPeakBytes = mostPeakBytes(runs[0]);
        f.bigPeakBytes = mostPeakBytes(runs[1]);
        f.measured = true;
        state.SetIterationTime(totalSeconds(runs));
    }
    fs::remove(out);
    f.smallFileBytes = fs::file_size(small);
    f.bigFileBytes = fs::file_size(big);
    state.counters["small_s"] = f.smallSeconds;
    state.counters["big_s"] = f.bigSeconds;
    state.counters["big_peak_B"] = static_cast<double>(f.bigPeakBytes);
}

// One size of a growth case: the whole run of fennrake-host on a generated scene.
std::function<RunFigures()> hostRun(const std::string& name,
                                    const std::vector<std::string>& arguments) {
    return [name, arguments]() {
        RunFigures figures;
        const std::string scene = makeScene(name, arguments);
        if (scene.empty()) {
            figures.error = "cannot make " + name;
            return figures;
        }
        const ChildRun run = runHost(scene, (sceneFolder() / ("out-" + name)).string());
        figures.seconds = run.seconds;
        figures.error = run.error;
        figures.rssGrowthBytes = run.peakBytes;
        return figures;
    };
}

void registerHostGrowth(const char* what, int sizes[2],
                        std::vector<std::string> (*arguments)(int n)) {
    std::vector<SizedCase> cases;
    for (int i = 0; i < 2; ++i) {
        const int n = sizes[i];
        Measurement spec;
        spec.command = std::string("fennrake-host, ") + what;
        spec.sizeIndex = i;
        spec.unit = "item";
        spec.work = n;
        spec.items = n;
        const std::string name = std::string(what) + "-" + std::to_string(n) + ".json";
        cases.push_back({std::string("scenefile.") + what + "/" + std::to_string(n), spec,
                         hostRun(name, arguments(n))});
    }
    registerGrowthCases(std::string("scenefile.") + what, std::move(cases));
}

std::vector<std::string> selectionArguments(int n) {
    return {"selection", "--objects", std::to_string(n)};
}

const sim::Module* tallimorphModule(std::string& error) {
    static std::unique_ptr<sim::Module> module;
    static std::string loadError;
    if (module == nullptr && loadError.empty()) {
        module = sim::Module::load(sim::defaultModulePath(), &loadError);
        if (module == nullptr && loadError.empty()) {
            loadError = "cannot load the module";
        }
    }
    error = loadError;
    return module.get();
}

std::function<RunFigures()> tallimorphRun(const RigShape& shape,
                                          std::shared_ptr<const sim::DialogScript> script) {
    return [shape, script]() {
        RunFigures figures;
        const sim::Module* module = tallimorphModule(figures.error);
        if (module == nullptr) {
            return figures;
        }
        sim::Scene scene;
        buildRig(scene, shape);
        sim::Host host(scene);
        sim::PanelHost panels(host);
        panels.setScript(*script);
        prepareHost(host, scene.selection.front());
        host.calls = {};
        const int32_t result = timeRun(figures, [&] { return module->run("Tallimorph", host); });
        figures.hostCalls = static_cast<double>(host.calls.total);
        const auto dialog = panels.lastRunResult();
        if (result != 0 || !host.violations().empty() || !dialog || *dialog == 0 ||
            !host.messages().empty()) {
            figures.error =
                "Tallimorph did not run its mode (result " + std::to_string(result) +
                (host.violations().empty() ? "" : ", " + host.violations().front()) +
                (host.messages().empty() ? "" : ", message " + host.messages().front().text) + ")";
        }
        return figures;
    };
}

}  // namespace

const SceneFileFacts& sceneFileFacts() {
    return facts();
}

const LwsFileFacts& lwsFileFacts() {
    return lwsFacts();
}

const BoneGrowthFacts& boneGrowthFacts() {
    return growthFacts();
}

void registerSceneFileBenchmarks() {
    benchmark::RegisterBenchmark("scenefile.rig/4000x40", measureRig)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scenefile.lws/4000x40", measureLwsRig)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scenefile.fewkeys/1000000", measureFewKeys)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    int sizes[2] = {10000, 100000};
    registerHostGrowth("bones", sizes, bonesArguments);
    registerHostGrowth("selection", sizes, selectionArguments);

    const int selected[3] = {1000, 10000, 100000};
    for (const TallimorphMode& mode : kTallimorphModes) {
        std::string parseError;
        std::optional<sim::DialogScript> parsed =
            sim::DialogScript::parse(mode.script, &parseError);
        if (!parsed) {
            std::fprintf(stderr, "the dialog script of %s: %s\n", mode.key, parseError.c_str());
            continue;
        }
        const auto script = std::make_shared<const sim::DialogScript>(std::move(*parsed));
        const std::string name = std::string("command.Tallimorph") +
                                 (mode.key[0] == '\0' ? "" : std::string(".") + mode.key);
        const std::string modeName = mode.script + 13;  // after 'choose mode "'
        std::vector<SizedCase> cases;
        for (int i = 0; i < 3; ++i) {
            // As for the other commands, every size works in the scene of the biggest: only
            // the selection, the work, grows.
            RigShape shape;
            shape.items = selected[i];
            shape.keysPerChannel = 2;
            shape.unselectedItems = selected[2] - selected[i];
            Measurement spec;
            spec.command = mode.key[0] == '\0'
                               ? std::string("Tallimorph, dialog and mode")
                               : "Tallimorph " + modeName.substr(0, modeName.find('"'));
            spec.sizeIndex = i;
            spec.unit = "item";
            spec.work = shape.items;
            spec.items = shape.items;
            spec.keysPerChannel = shape.keysPerChannel;
            cases.push_back(
                {name + "/" + std::to_string(shape.items), spec, tallimorphRun(shape, script)});
        }
        registerGrowthCases(name, std::move(cases),
                            mode.key[0] == '\0' ? kGrowthIterations : kModeIterations);
    }
}

}  // namespace bench
