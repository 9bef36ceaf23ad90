/*
 * Times a hand-written copy of one item's key range onto the other selected items and pairs each
 * timing with a run of the module's own mode. For each channel slot the source keys are collected
 * and read into records once, then every target has its destination range cleared and the records
 * written. The range, shift and reversal come from the fixture's context and the shared keying
 * settings, which makeKeyingFixture fills, so a fixture must be built before the copy runs.
 * Results go back through RunFigures, the module's time and host calls in the paired fields.
 */
#include "bench/copy_baseline_bench.h"

#include <string>
#include <vector>

#include "bench/keying_bench.h"
#include "bench/measure.h"
#include "bench/rig.h"

namespace bench {

namespace {

// Shape decides which fields hold data: tcb is filled for every shape but Bezier, params only for
// Bezier and Hermite. The rest stay unset or keep values from an earlier slot, so readers must
// branch on shape first.
struct DirectRecord {
    double value;
    double time;
    int32_t shape;
    double tcb[3];
    double params[4];
};

double readDouble(const HostEnvelopes* e, EnvelopeHandle env, KeyHandle key, int32_t param) {
    // The host call's result is not looked at; a parameter it leaves unwritten reads as 0.
    double v = 0.0;
    e->readKeyParam(env, key, param, &v);
    return v;
}

// The keys from `from` to `to` in time order: the key at `from` (the rig has one on every
// frame) and its successors up to `to`.
void collectDirect(const HostEnvelopes* e, EnvelopeHandle env, double from, double to,
                   std::vector<KeyHandle>& keys) {
    // Clearing keeps the capacity, so later slots reuse the storage of the first. If no key is
    // found at the start time, the list stays empty.
    keys.clear();
    for (KeyHandle k = e->keyAtTime(env, from); k != nullptr; k = e->keyAfter(env, k)) {
        if (readDouble(e, env, k, KeyParamTime) > to) {
            break;
        }
        keys.push_back(k);
    }
}

void readDirect(const HostEnvelopes* e, EnvelopeHandle env, const std::vector<KeyHandle>& keys,
                bool reverse, int32_t shift, double rate, double secondsPerFrame,
                std::vector<DirectRecord>& records) {
    records.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        DirectRecord& r = records[i];
        r.value = readDouble(e, env, keys[i], KeyParamValue);
        r.time = readDouble(e, env, keys[i], KeyParamTime);
        // Goes through a whole frame number, the cast dropping any fraction, so the shift is added
        // in frames. At 30 frames per second, 0.5 s becomes frame 15, and a shift of 1 gives 16/30
        // s.
        r.time = (static_cast<int32_t>(r.time * rate) + shift) * secondsPerFrame;
        e->readKeyParam(env, keys[i], KeyParamShape, &r.shape);
        if (r.shape != KeyShapeBezier) {
            for (int j = 0; j < 3; ++j) {
                r.tcb[j] = readDouble(e, env, keys[i], KeyParamTension + j);
            }
        }
        if (r.shape == KeyShapeBezier || r.shape == KeyShapeHermite) {
            for (int j = 0; j < 4; ++j) {
                r.params[j] = readDouble(e, env, keys[i], KeyParamCurve0 + j);
            }
        }
        // Only the value changes sign; the tcb and curve parameters are copied as read.
        if (reverse) {
            r.value = -r.value;
        }
    }
}

// Clears the destination range, both ends included. With 11 keys on frames 0 to 10 and a shift of
// 1, the range is frames 1 to 11: ten keys go, eleven are written, and the key on frame 0 stays.
void removeDirect(const HostEnvelopes* e, EnvelopeHandle env, double from, double to) {
    KeyHandle k = e->keyAtTime(env, from);
    while (k != nullptr && readDouble(e, env, k, KeyParamTime) <= to) {
        // The successor is fetched while k is still in the envelope, as the walk cannot continue
        // from a removed key.
        KeyHandle next = e->keyAfter(env, k);
        e->removeKey(env, k);
        k = next;
    }
}

void writeDirect(const HostEnvelopes* e, EnvelopeHandle env,
                 const std::vector<DirectRecord>& records) {
    for (const DirectRecord& r : records) {
        KeyHandle key = e->addKey(env, r.time, r.value);
        e->writeKeyParam(env, key, KeyParamShape, &r.shape);
        // Mirrors the branches of readDirect, so only fields read for this shape are written.
        if (r.shape == KeyShapeBezier) {
            for (int j = 0; j < 4; ++j) {
                e->writeKeyParam(env, key, KeyParamCurve0 + j, &r.params[j]);
            }
            continue;
        }
        for (int j = 0; j < 3; ++j) {
            e->writeKeyParam(env, key, KeyParamTension + j, &r.tcb[j]);
        }
        if (r.shape == KeyShapeHermite) {
            for (int j = 0; j < 4; ++j) {
                e->writeKeyParam(env, key, KeyParamCurve0 + j, &r.params[j]);
            }
        }
    }
}

// The copy of "3: Copy Sequence" (source: the last item; targets: the others; every slot),
// done straight through the tables the fixture's context holds.
void copySequenceDirect(KeyingFixture& fixture) {
    const fennrake::KeyingContext& c = fixture.context;
    const fennrake::KeyingSettings& settings = fennrake::keyingSettings();
    const HostEnvelopes* e = c.envelopes;
    const HostChannels* ch = c.channels;
    // The last selected item is the source, so 100 selected items give 99 targets.
    const size_t targets = fixture.selection.count - 1;
    const double spf = c.secondsPerFrame;
    const double from = settings.startFrame * spf;
    const double to = settings.endFrame * spf;
    const double destFrom = (settings.startFrame + settings.frameShift) * spf;
    const double destTo = (settings.endFrame + settings.frameShift) * spf;

    std::vector<ChannelGroupHandle> groups(targets);
    // One position per target, starting at null so that the first channelAfter yields the group's
    // first channel. Source and targets advance once per slot, which keeps their channels matched
    // by order.
    std::vector<ChannelHandle> cursors(targets, nullptr);
    for (size_t t = 0; t < targets; ++t) {
        groups[t] = c.items->itemChannelGroup(fixture.selection[t]);
    }
    ChannelGroupHandle sourceGroup = c.items->itemChannelGroup(fixture.selection.last());
    ChannelHandle source = nullptr;
    std::vector<KeyHandle> keys;
    std::vector<DirectRecord> records;
    for (int s = 0; s < c.channelCount; ++s) {
        source = ch->channelAfter(sourceGroup, source);
        EnvelopeHandle sourceEnvelope = ch->envelopeOfChannel(source);
        collectDirect(e, sourceEnvelope, from, to, keys);
        readDirect(e, sourceEnvelope, keys, c.channelReverse[s] != 0, settings.frameShift,
                   c.frameRate, spf, records);
        for (size_t t = 0; t < targets; ++t) {
            cursors[t] = ch->channelAfter(groups[t], cursors[t]);
            EnvelopeHandle env = ch->envelopeOfChannel(cursors[t]);
            removeDirect(e, env, destFrom, destTo);
            writeDirect(e, env, records);
        }
    }
}

}  // namespace

void registerCopyBaselineBenchmarks() {
    for (int size = 0; size < 3; ++size) {
        const RigShape shape = rangeModeShape(size);
        Measurement spec;
        spec.command = "3: Copy Sequence, direct host calls";
        spec.sizeIndex = size;
        spec.unit = "key";
        // For the smallest size this is 99 targets times 11 keys, or 1,089 keys per slot.
        spec.work = keysHandled(fennrake::KeyingMode::CopySequence, shape);
        spec.items = shape.items;
        spec.keysPerChannel = shape.keysPerChannel;
        const std::string key = "baseline.CopySequenceDirect/" + rigName(shape);
        const fennrake::KeyingSettings settings =
            benchmarkSettings(fennrake::KeyingMode::CopySequence, shape);
        registerCase(key, spec, [shape, settings]() {
            // The mode itself first, on a rig of its own, so that the two are compared run
            // for run under the same load of the machine.
            std::unique_ptr<KeyingFixture> moduleFixture = makeKeyingFixture(shape, settings);
            if (moduleFixture == nullptr) {
                RunFigures failed;
                failed.error = "the substitute host lacks a service or a selection";
                return failed;
            }
            const RunFigures moduleRun = runKeyingOnce(*moduleFixture);
            // Frees the first rig before the second is built, so the two are not held in memory
            // together.
            moduleFixture.reset();
            if (!moduleRun.error.empty()) {
                return moduleRun;
            }
            RunFigures figures;
            figures.pairedSeconds = moduleRun.seconds;
            figures.pairedHostCalls = moduleRun.hostCalls;
            // A new rig gives the direct copy the same starting keys, since the mode has already
            // altered its own.
            std::unique_ptr<KeyingFixture> fixture = makeKeyingFixture(shape, settings);
            if (fixture == nullptr) {
                figures.error = "the substitute host lacks a service or a selection";
                return figures;
            }
            // Zeroed after the fixture is built, so the set-up's host calls are not counted.
            fixture->host->calls = {};
            timeRun(figures, [&] {
                copySequenceDirect(*fixture);
                return true;
            });
            figures.hostCalls = static_cast<double>(fixture->host->calls.total);
            if (!fixture->host->violations().empty()) {
                figures.error = "host violation: " + fixture->host->violations().front();
            }
            return figures;
        });
    }
}

}  // namespace bench
