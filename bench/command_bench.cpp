#include "bench/command_bench.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "bench/rig.h"
#include "sim/host.h"

namespace bench {

namespace {

struct CommandCase {
    const char* command;  // the server name the host runs
    const char* label;    // the case's name in the report
    bool bones;           // the rig is made of bones (the bone path of the initial resets)
    int sizes;            // how many of the sizes it runs at
    // Items one run serves, out of n selected.
    double (*itemsServed)(int n);
};

double everyItem(int n) {
    return n;
}
double everyItemButTheSource(int n) {
    return n - 1;
}
double everyPairedItem(int n) {
    return n / 2;
}

// The substitute host numbers all the bones of a scene in 12 bits (at most 4,095), so the bone
// path of the initial resets is measured at the two smaller sizes only.
constexpr CommandCase kCommandCases[] = {
    {"Reset_Position", "Reset_Position", false, 3, everyItem},
    {"Reset_Rotation", "Reset_Rotation", false, 3, everyItem},
    {"Reset_Scalling", "Reset_Scalling", false, 3, everyItem},
    {"Reset_Rotate(HB)", "Reset_Rotate(HB)", false, 3, everyItem},
    {"Reset_Init_Pos", "Reset_Init_Pos", false, 3, everyItem},
    {"Reset_Init_Rot", "Reset_Init_Rot", false, 3, everyItem},
    {"Reset_Init_Scl", "Reset_Init_Scl", false, 3, everyItem},
    {"Reset_Init_Pos", "Reset_Init_Pos, bones", true, 2, everyItem},
    {"Reset_Init_Rot", "Reset_Init_Rot, bones", true, 2, everyItem},
    {"Limits_Copy", "Limits_Copy", false, 3, everyItemButTheSource},
    {"Limits_Pair", "Limits_Pair", false, 3, everyPairedItem},
    {"Limits_PairFind", "Limits_PairFind", false, 3, everyItem},
};

constexpr int kItemsBySize[] = {100, 1000, 10000};
constexpr int kKeysPerChannel = 11;
// Bones of a rig of bones, spread over objects like the limbs of several characters.
constexpr int kBonesPerObject = 250;

// The two module files, loaded once for the whole run.
const sim::Module* loadedModule(bool faults, std::string& error) {
    static std::unique_ptr<sim::Module> release;
    static std::unique_ptr<sim::Module> faulty;
    static std::string releaseError;
    static std::string faultyError;
    std::unique_ptr<sim::Module>& slot = faults ? faulty : release;
    std::string& slotError = faults ? faultyError : releaseError;
    if (slot == nullptr && slotError.empty()) {
        const std::string path = faults ? sim::faultModulePath() : sim::defaultModulePath();
        slot = sim::Module::load(path, &slotError);
        if (slot == nullptr && slotError.empty()) {
            slotError = "cannot load " + path;
        }
    }
    error = slotError;
    return slot.get();
}

struct CommandFixture {
    sim::Scene scene;
    std::unique_ptr<sim::Host> host;
};

std::unique_ptr<CommandFixture> makeCommandFixture(const RigShape& shape) {
    auto fixture = std::make_unique<CommandFixture>();
    buildRig(fixture->scene, shape);
    fixture->host = std::make_unique<sim::Host>(fixture->scene);
    prepareHost(*fixture->host, fixture->scene.selection.front());
    // The host logs every command text; its log's growth is the host's cost, not the
    // command's (a limit command sends about 30 texts per item, of 6 to 30 bytes).
    fixture->host->reserveCommandLog(40 * fixture->scene.selection.size() + 16, 32);
    return fixture;
}

// What makes a run unfit to be measured: a failed activation, misuse recorded by the host,
// or a command text the host refused.
std::string checkRun(int32_t result, const sim::Host& host) {
    if (result != 0) {
        return "the command returned " + std::to_string(result);
    }
    if (!host.violations().empty()) {
        return "host violation: " + host.violations().front();
    }
    for (const sim::CommandEntry& entry : host.commands()) {
        if (!entry.accepted) {
            return "the host refused \"" + entry.text + "\"";
        }
    }
    return {};
}

// The most bytes the fault-injection build of the module held during one run of the command.
int64_t measurePluginPeak(const char* command, const RigShape& shape) {
    std::string error;
    const sim::Module* module = loadedModule(true, error);
    if (module == nullptr) {
        return -1;
    }
    using SetFailure = void (*)(int64_t, int32_t);
    using PeakBytes = int64_t (*)();
    auto setFailure = reinterpret_cast<SetFailure>(module->symbol("fennrakeSetAllocationFailure"));
    auto peakBytes = reinterpret_cast<PeakBytes>(module->symbol("fennrakeAllocationPeakBytes"));
    if (setFailure == nullptr || peakBytes == nullptr) {
        return -1;
    }
    std::unique_ptr<CommandFixture> fixture = makeCommandFixture(shape);
    setFailure(0, 0);
    module->run(command, *fixture->host);
    return peakBytes();
}

// One run of a case: the command on a fresh rig through the release module; on the case's
// first run the fault-injection build runs it once more, untimed, for the plug-in's peak bytes.
std::function<RunFigures()> commandRun(const char* command, const RigShape& shape) {
    auto peakMeasured = std::make_shared<int64_t>(-2);  // -2: not yet
    return [command, shape, peakMeasured]() {
        RunFigures figures;
        const sim::Module* module = loadedModule(false, figures.error);
        if (module == nullptr) {
            return figures;
        }
        if (*peakMeasured == -2) {
            *peakMeasured = measurePluginPeak(command, shape);
        }
        std::unique_ptr<CommandFixture> fixture = makeCommandFixture(shape);
        fixture->host->calls = {};
        const int32_t result =
            timeRun(figures, [&] { return module->run(command, *fixture->host); });
        figures.hostCalls = static_cast<double>(fixture->host->calls.total);
        figures.pluginPeakBytes = *peakMeasured;
        figures.error = checkRun(result, *fixture->host);
        return figures;
    };
}

}  // namespace

void prepareHost(sim::Host& host, ItemId anyItem) {
    host.makeCurrent();
    const auto* items =
        static_cast<const HostItems*>(host.globalLookup()(FENNRAKE_SERVICE_ITEMS, 0));
    if (items != nullptr) {
        items->itemName(anyItem);
    }
}

void registerCommandBenchmarks() {
    for (const CommandCase& cc : kCommandCases) {
        std::vector<SizedCase> sizes;
        std::string name = std::string("command.") + cc.command + (cc.bones ? "/bones" : "");
        for (int size = 0; size < cc.sizes; ++size) {
            RigShape shape;
            shape.items = kItemsBySize[size];
            shape.keysPerChannel = kKeysPerChannel;
            shape.bonesPerObject = cc.bones ? kBonesPerObject : 0;
            // Every size works in the scene of the biggest size it runs at: only the
            // selection, the work, grows from one size to the next. "Limits_PairFind" looks
            // for partners among every object of the scene, so its scene is its selection.
            const bool candidatesAreWork = std::string(cc.command) == "Limits_PairFind";
            shape.unselectedItems =
                candidatesAreWork ? 0 : kItemsBySize[cc.sizes - 1] - shape.items;
            Measurement spec;
            spec.command = cc.label;
            spec.sizeIndex = size;
            spec.unit = "item";
            spec.work = cc.itemsServed(shape.items);
            spec.items = shape.items;
            spec.keysPerChannel = shape.keysPerChannel;
            std::string key = std::string("command.") + cc.command;
            key += cc.bones ? "/bones:" : "/";
            key += std::to_string(shape.items);
            sizes.push_back({key, spec, commandRun(cc.command, shape)});
        }
        registerGrowthCases(name, std::move(sizes));
    }
    // "Reset_Position" on the middle size's selection in a scene of just those items (its
    // measured sizes sit in the big size's scene): the cost of the scene's size alone.
    const RigShape footprint{kItemsBySize[1], kKeysPerChannel, 0, 0};
    Measurement spec;
    spec.command = "Reset_Position, in a 10x smaller scene";
    spec.sizeIndex = 2;
    spec.unit = "item";
    spec.work = footprint.items;
    spec.items = footprint.items;
    spec.keysPerChannel = footprint.keysPerChannel;
    registerCase(std::string("footprint.Reset_Position/") + rigName(footprint), spec,
                 commandRun("Reset_Position", footprint));
}

}  // namespace bench
