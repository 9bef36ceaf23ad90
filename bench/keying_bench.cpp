#include "bench/keying_bench.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module/fault_seam.h"
#include "module/host.h"

namespace bench {

namespace {

using fennrake::KeyingMode;

struct ModeCase {
    KeyingMode mode;
    const char* label;  // the mode's label in the dialog
    const char* id;     // the case name for --benchmark_filter
};

constexpr ModeCase kModeCases[] = {
    {KeyingMode::SetValue, "1: Set Value", "SetValue"},
    {KeyingMode::Copy, "2: Copy", "Copy"},
    {KeyingMode::CopySequence, "3: Copy Sequence", "CopySequence"},
    {KeyingMode::CopyPair, "4: Copy Pair", "CopyPair"},
    {KeyingMode::CopyPairSequence, "5: Copy Pair Sequence", "CopyPairSequence"},
    {KeyingMode::AddValue, "6: Add Value", "AddValue"},
    {KeyingMode::AddExtra, "7: Add Extra", "AddExtra"},
    {KeyingMode::AddSequence, "8: Add Sequence", "AddSequence"},
    {KeyingMode::AddSeqExtra, "9: Add Seq Extra", "AddSeqExtra"},
    {KeyingMode::CopyFindPair, "0: Copy FindPair", "CopyFindPair"},
    {KeyingMode::CopyFindPairSequence, "-:Copy FindPair Sequence", "CopyFindPairSequence"},
    {KeyingMode::CopySequenceOwn, "^:Copy Sequence Own", "CopySequenceOwn"},
};

int32_t modeNumber(KeyingMode mode) {
    return static_cast<int32_t>(mode);
}

// Modes whose result counts the slots that had keys: 0 means nothing was found.
bool countsSlots(KeyingMode mode) {
    return mode == KeyingMode::CopySequence || mode == KeyingMode::AddSequence ||
           mode == KeyingMode::AddSeqExtra || mode == KeyingMode::CopySequenceOwn;
}

// "2: Copy" and "3: Copy Sequence" copy the last item onto the others; "7: Add Extra" counts
// from the last item on.
bool includesSelf(KeyingMode mode) {
    return mode == KeyingMode::AddExtra;
}

// What a case of the mode on the rig measures: the keys one run handles.
Measurement keyingSpec(const char* label, int sizeIndex, KeyingMode mode, const RigShape& shape) {
    Measurement spec;
    spec.command = label;
    spec.sizeIndex = sizeIndex;
    spec.unit = "key";
    spec.work = keysHandled(mode, shape);
    spec.items = shape.items;
    spec.keysPerChannel = shape.keysPerChannel;
    return spec;
}

// One run of the mode on a fresh rig of the shape, with the benchmarks' settings.
std::function<RunFigures()> keyingRun(KeyingMode mode, const RigShape& shape) {
    const fennrake::KeyingSettings settings = benchmarkSettings(mode, shape);
    return [shape, settings]() {
        std::unique_ptr<KeyingFixture> fixture = makeKeyingFixture(shape, settings);
        if (fixture == nullptr) {
            RunFigures failed;
            failed.error = "the substitute host lacks a service or a selection";
            return failed;
        }
        return runKeyingOnce(*fixture);
    };
}

}  // namespace

RigShape longChannelShape() {
    return {10, 10000, 0};
}

namespace {
// "3: Copy Sequence" on few items with long channels, where one channel's records outweigh
// everything the mode keeps per item: shows what the mode holds at once.
void registerLongChannelCopy() {
    const RigShape shape = longChannelShape();
    registerCase("memory.CopySequence/10x10000",
                 keyingSpec(kLongChannelCopy, 2, KeyingMode::CopySequence, shape),
                 keyingRun(KeyingMode::CopySequence, shape));
}
// The middle size's work in the other scene size: "1: Set Value" on 1,000 items in a scene of
// just those (its measured sizes sit in 10,000 items), "3: Copy Sequence" on 1,000 items in a
// scene of 10,000. Tells the cost of the scene's size (the host's memory) apart from the work.
void registerFootprintCases() {
    const struct {
        KeyingMode mode;
        const char* label;
        const char* id;
        RigShape shape;
    } cases[] = {
        {KeyingMode::SetValue, kSetValueFootprint, "SetValue", {1000, 11, 0, 0}},
        {KeyingMode::CopySequence, kCopySequenceFootprint, "CopySequence", {1000, 11, 0, 9000}},
    };
    for (const auto& c : cases) {
        registerCase(std::string("footprint.") + c.id + "/" + rigName(c.shape),
                     keyingSpec(c.label, 2, c.mode, c.shape), keyingRun(c.mode, c.shape));
    }
}
}  // namespace

fennrake::KeyingSettings benchmarkSettings(KeyingMode mode, const RigShape& shape) {
    const int32_t m = modeNumber(mode);
    int32_t targets[fennrake::kSlotCount];
    int32_t reverses[fennrake::kSlotCount];
    for (int s = 0; s < fennrake::kSlotCount; ++s) {
        targets[s] = 1;
        reverses[s] = (s == sim::X || s == sim::H || s == sim::B) ? 1 : 0;
    }
    fennrake::KeyingSettings settings = fennrake::kInitialKeyingSettings;
    if (fennrake::isRangeMode(m)) {
        // The whole take; the sequence copies move it by one frame, so that nearly every
        // destination key is removed and written again (the costliest overlap).
        settings.startFrame = 0;
        settings.endFrame = shape.keysPerChannel - 1;
        settings.frameShift = fennrake::isSequenceCopyMode(m) ? 1 : 0;
    } else {
        // A new key just past the take on every channel.
        settings.startFrame = shape.keysPerChannel + 5;
        settings.endFrame = settings.startFrame + 1;
        settings.frameShift = 0;
    }
    settings.flags = fennrake::packKeyingFlags(m, includesSelf(mode), true, 0, targets, reverses,
                                               fennrake::kSlotCount);
    settings.interpolation = 0;
    return settings;
}

std::unique_ptr<KeyingFixture> makeKeyingFixture(const RigShape& shape,
                                                 const fennrake::KeyingSettings& settings) {
    auto fixture = std::make_unique<KeyingFixture>();
    buildRig(fixture->scene, shape);
    fixture->host = std::make_unique<sim::Host>(fixture->scene);
    fixture->host->makeCurrent();
    fennrake::keyingSettings() = settings;

    fennrake::KeyingContext& c = fixture->context;
    if (fennrake::prepareKeyingContext(fixture->host->globalLookup(), c) !=
        fennrake::KeyingPreparation::Ready) {
        return nullptr;
    }
    fixture->selection = fennrake::readSelection(c.interfaceState);

    // What a confirmed dialog leaves in the context: the toggles, the curve, the entered
    // amounts (0.25 in every slot; the reversed position and rotation slots negated).
    for (int s = 0; s < fennrake::kSlotCount; ++s) {
        c.channelTarget[s] = settings.target(s) ? 1 : 0;
        c.channelReverse[s] = settings.reverse(s) ? 1 : 0;
        c.values[s] = (settings.reverse(s) && s < sim::SX) ? -0.25 : 0.25;
    }
    c.tcb[0] = c.tcb[1] = c.tcb[2] = 0.0;
    c.keyShape = fennrake::keyShapeForInterpolation(settings.interpolation);
    return fixture;
}

RunFigures runKeyingOnce(KeyingFixture& fixture) {
    RunFigures figures;
    const int32_t mode = fennrake::keyingSettings().mode();
    fixture.host->makeCurrent();
    fixture.host->calls = {};
    fennrakeSetAllocationFailure(0, 0);  // no failures; the peak counts from here
    const int32_t result = timeRun(
        figures, [&] { return fennrake::runKeyingMode(fixture.context, fixture.selection); });
    figures.pluginPeakBytes = fennrakeAllocationPeakBytes();
    figures.hostCalls = static_cast<double>(fixture.host->calls.total);
    if (result < 0) {
        figures.error = "the mode returned " + std::to_string(result);
    } else if (countsSlots(static_cast<KeyingMode>(mode)) && result == 0) {
        figures.error = "the mode found no key to work on";
    } else if (!fixture.host->violations().empty()) {
        figures.error = "host violation: " + fixture.host->violations().front();
    }
    return figures;
}

RigShape rangeModeShape(int sizeIndex) {
    // The smallest size works inside the middle size's scene: the first step grows the work
    // alone; the second grows the keys per channel, which are the work of these modes.
    static constexpr RigShape kShapes[] = {{100, 11, 0, 900}, {1000, 11, 0}, {1000, 111, 0}};
    return kShapes[sizeIndex];
}

RigShape singleFrameModeShape(int sizeIndex) {
    // One scene of 10,000 items at every size: only the selection, the work, grows.
    static constexpr RigShape kShapes[] = {
        {100, 11, 0, 9900}, {1000, 11, 0, 9000}, {10000, 11, 0, 0}};
    return kShapes[sizeIndex];
}

double keysHandled(KeyingMode mode, const RigShape& shape) {
    const double n = shape.items;
    const double k = shape.keysPerChannel;
    const double slots = fennrake::kSlotCount;
    switch (mode) {
        case KeyingMode::SetValue:
        case KeyingMode::AddValue:
        case KeyingMode::AddExtra:      // with includeSelf: every item
        case KeyingMode::CopyFindPair:  // every item has its partner selected
            return n * slots;
        case KeyingMode::Copy:  // onto every item but the source
            return (n - 1) * slots;
        case KeyingMode::CopyPair:
            return static_cast<double>(shape.items / 2) * slots;
        case KeyingMode::CopySequence:
            return (n - 1) * slots * k;
        case KeyingMode::CopyPairSequence:
            return static_cast<double>(shape.items / 2) * slots * k;
        case KeyingMode::AddSequence:
        case KeyingMode::AddSeqExtra:
        case KeyingMode::CopyFindPairSequence:
        case KeyingMode::CopySequenceOwn:
            return n * slots * k;
    }
    return 0.0;
}

void registerKeyingBenchmarks() {
    for (const ModeCase& mc : kModeCases) {
        const bool range = fennrake::isRangeMode(modeNumber(mc.mode));
        std::vector<SizedCase> sizes;
        for (int size = 0; size < 3; ++size) {
            const RigShape shape = range ? rangeModeShape(size) : singleFrameModeShape(size);
            sizes.push_back({std::string("mode.") + mc.id + "/" + rigName(shape),
                             keyingSpec(mc.label, size, mc.mode, shape),
                             keyingRun(mc.mode, shape)});
        }
        registerGrowthCases(std::string("mode.") + mc.id, std::move(sizes));
    }
    registerLongChannelCopy();
    registerFootprintCases();
}

}  // namespace bench
