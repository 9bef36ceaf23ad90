#include "bench/scene_file_bench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Times the JSON work Python does for the same file: what the targets compare the program to.
constexpr const char* kPythonLoadDump =
    "import json, sys\n"
    "with open(sys.argv[1], encoding='utf-8') as f:\n"
    "    scene = json.load(f)\n"
    "text = json.dumps(scene)\n";

// "Tallimorph" on every selected item: the dialog opened, a mode chosen, confirmed, the mode run.
constexpr const char* kTallimorphScript =
    "choose mode \"1: Set Value\"\n"
    "type Frame 20\n"
    "toggle A H\n"
    "value H 45\n"
    "confirm\n";

constexpr int kRigRuns = 3;

SceneFileFacts& facts() {
    static SceneFileFacts value;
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

// Measures the peak resident size of a program run from a small parent of its own. A child this
// process starts takes this process's own resident size as the first value of its peak (Linux
// carries the high-water mark of the memory a program was started from into the maximum
// wait4 reports), so with this process large, wait4 would report this process, not the child.
constexpr const char* kPythonPeak =
    "import resource, subprocess, sys\n"
    "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)\n"
    "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";

// Runs a program (no shell) with its output discarded, or written to `output`; its wall time and
// peak resident size (see kPythonPeak for when the latter is this process's).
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

// The peak resident size of one run of fennrake-host, in bytes (0 when it cannot be measured).
int64_t hostPeakBytes(const std::string& scene, const std::string& out) {
    const fs::path report = sceneFolder() / "rig-peak.txt";
    std::vector<std::string> arguments = {"python3", "-c", kPythonPeak};
    const std::vector<std::string> host = hostArguments(scene, out);
    arguments.insert(arguments.end(), host.begin(), host.end());
    const ChildRun run = runChild(arguments, report.string());
    std::ifstream in(report);
    int64_t kilobytes = 0;
    if (!run.ok || !(in >> kilobytes)) {
        return 0;
    }
    return kilobytes * 1024;
}

bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

// The figures of runs in alternation: the fastest of each side and the highest peak.
struct Alternation {
    bool measured = false;
    double firstSeconds = 0.0;
    double secondSeconds = 0.0;
    int64_t peakBytes = 0;
};

// Runs `first` and `second` kRigRuns times in alternation, so that both see the same spells of
// the shared machine, with the peak resident size of fennrake-host on `scene` after each pair.
// False (the state skipped with the error) when a run or the peak measurement fails.
bool alternate(benchmark::State& state, const std::function<ChildRun()>& first,
               const std::function<ChildRun()>& second, const std::string& scene,
               const std::string& out, Alternation& figures) {
    for (auto _ : state) {
        double total = 0.0;
        for (int i = 0; i < kRigRuns; ++i) {
            const ChildRun a = first();
            const ChildRun b = second();
            if (!a.ok || !b.ok) {
                state.SkipWithError((a.ok ? b.error : a.error).c_str());
                return false;
            }
            const bool measured = figures.measured;
            figures.firstSeconds = measured ? std::min(figures.firstSeconds, a.seconds) : a.seconds;
            figures.secondSeconds =
                measured ? std::min(figures.secondSeconds, b.seconds) : b.seconds;
            const int64_t peak = hostPeakBytes(scene, out);
            if (peak <= 0) {
                state.SkipWithError("cannot measure the peak resident size of fennrake-host");
                return false;
            }
            figures.peakBytes = std::max(figures.peakBytes, peak);
            figures.measured = true;
            total += a.seconds + b.seconds;
        }
        state.SetIterationTime(total);
    }
    return true;
}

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
    Alternation figures;
    if (!alternate(
            state, [&] { return runHost(scene, out); },
            [&] {
                return runChild({"python3", "-c", kPythonLoadDump, scene});
            },
            scene, out, figures)) {
        return;
    }
    f.measured = true;
    f.hostSeconds = figures.firstSeconds;
    f.pythonSeconds = figures.secondSeconds;
    f.hostPeakBytes = figures.peakBytes;
    f.fileBytes = fs::file_size(scene);
    f.writtenBytes = fs::file_size(out);
    f.compactBytes = fs::file_size(compact);
    // The written scene once more through the same command, which has nothing left to change.
    f.rewrittenIdentical = runHost(out, again).ok && sameBytes(out, again);
    state.counters["host_s"] = f.hostSeconds;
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
    Alternation figures;
    if (!alternate(
            state, [&] { return runHost(lws, out); }, [&] { return runHost(json, jsonOut); }, lws,
            out, figures)) {
        return;
    }
    f.measured = true;
    f.lwsSeconds = figures.firstSeconds;
    f.jsonSeconds = figures.secondSeconds;
    f.peakBytes = figures.peakBytes;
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

std::vector<std::string> bonesArguments(int n) {
    return {"rig", "--bones", std::to_string(n), "--keys", "2", "--per-object", "4000"};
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

std::function<RunFigures()> tallimorphRun(const RigShape& shape) {
    return [shape]() {
        RunFigures figures;
        const sim::Module* module = tallimorphModule(figures.error);
        if (module == nullptr) {
            return figures;
        }
        static const std::optional<sim::DialogScript> script =
            sim::DialogScript::parse(kTallimorphScript, nullptr);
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
        if (result != 0 || !host.violations().empty() || !dialog || *dialog == 0) {
            figures.error = "Tallimorph did not run its mode (result " + std::to_string(result) +
                            (host.violations().empty() ? "" : ", " + host.violations().front()) +
                            ")";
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

void registerSceneFileBenchmarks() {
    benchmark::RegisterBenchmark("scenefile.rig/4000x40", measureRig)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scenefile.lws/4000x40", measureLwsRig)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    int sizes[2] = {10000, 100000};
    registerHostGrowth("bones", sizes, bonesArguments);
    registerHostGrowth("selection", sizes, selectionArguments);

    std::vector<SizedCase> cases;
    const int selected[3] = {1000, 10000, 100000};
    for (int i = 0; i < 3; ++i) {
        // As for the other commands, every size works in the scene of the biggest: only the
        // selection, the work, grows.
        RigShape shape;
        shape.items = selected[i];
        shape.keysPerChannel = 2;
        shape.unselectedItems = selected[2] - selected[i];
        Measurement spec;
        spec.command = "Tallimorph, dialog and mode";
        spec.sizeIndex = i;
        spec.unit = "item";
        spec.work = shape.items;
        spec.items = shape.items;
        spec.keysPerChannel = shape.keysPerChannel;
        cases.push_back(
            {"command.Tallimorph/" + std::to_string(shape.items), spec, tallimorphRun(shape)});
    }
    registerGrowthCases("command.Tallimorph", std::move(cases));
}

}  // namespace bench
