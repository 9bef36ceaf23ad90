#include "keying/primitives.h"

#include <cmath>
#include <utility>

#include "keying/settings.h"

namespace fennrake {

namespace {

// Both ends are inclusive: every whole double in [-2^31, 2^31 - 1] converts to int32_t exactly.
constexpr double kLowestFrame = -2147483648.0;
constexpr double kHighestFrame = 2147483647.0;

bool fitsFrame(double wholeFrames) {
    return wholeFrames >= kLowestFrame && wholeFrames <= kHighestFrame;
}

double readDouble(const HostEnvelopes* envelopes, EnvelopeHandle envelope, KeyHandle key,
                  int32_t param) {
    double value = 0.0;
    envelopes->readKeyParam(envelope, key, param, &value);
    return value;
}

int32_t readShape(const HostEnvelopes* envelopes, EnvelopeHandle envelope, KeyHandle key) {
    int32_t shape = KeyShapeTcb;
    envelopes->readKeyParam(envelope, key, KeyParamShape, &shape);
    return shape;
}

void writeDouble(const HostEnvelopes* envelopes, EnvelopeHandle envelope, KeyHandle key,
                 int32_t param, double value) {
    envelopes->writeKeyParam(envelope, key, param, &value);
}

void writeShape(const HostEnvelopes* envelopes, EnvelopeHandle envelope, KeyHandle key,
                int32_t shape) {
    envelopes->writeKeyParam(envelope, key, KeyParamShape, &shape);
}

double keyTime(const HostEnvelopes* envelopes, EnvelopeHandle envelope, KeyHandle key) {
    return readDouble(envelopes, envelope, key, KeyParamTime);
}

bool carriesParams(int32_t shape) {
    return shape == KeyShapeBezier || shape == KeyShapeHermite;
}

bool carriesTcb(int32_t shape) {
    return shape != KeyShapeBezier;
}

// Reads the curve attributes the record's shape carries.
void readCurveAttributes(const HostEnvelopes* envelopes, EnvelopeHandle envelope, KeyHandle key,
                         KeyRecord& record) {
    if (carriesTcb(record.shape)) {
        for (int i = 0; i < 3; ++i) {
            record.tcb[i] = readDouble(envelopes, envelope, key, KeyParamTension + i);
        }
    }
    if (carriesParams(record.shape)) {
        for (int i = 0; i < 4; ++i) {
            record.params[i] = readDouble(envelopes, envelope, key, KeyParamCurve0 + i);
        }
    }
}

// Mirrors a record: the value, and the curve parameters that hold values or slopes (Bezier:
// the handles' value offsets 1 and 3; Hermite: the slopes 2 and 3). Tension, continuity and
// bias have no sign to flip.
void reverseRecord(KeyRecord& record) {
    record.value = -record.value;
    if (record.shape == KeyShapeBezier) {
        record.params[1] = -record.params[1];
        record.params[3] = -record.params[3];
    } else if (record.shape == KeyShapeHermite) {
        record.params[2] = -record.params[2];
        record.params[3] = -record.params[3];
    }
}

KeyRecord emptyRecord() {
    KeyRecord record{};
    record.shape = KeyShapeTcb;
    return record;
}

// Every walk over keys ends where the host's answer does not move on, as where its keys run
// out: a host whose keyAfter answers a key with itself, or with an earlier one (a cycle), would
// otherwise keep a walk going for ever. The walks that read each key's time anyway stop at a
// key that is not later than the one before it (a comparison of two times already read); the
// walk that reads no time compares handles only (countKeysBetween). A host that behaves never
// gives such an answer, so none of this costs it a call.

// The neighbour the host gives of a temporary key; null when it gives the key itself.
KeyHandle neighbourOfTemporary(const HostEnvelopes* envelopes, EnvelopeHandle envelope,
                               KeyHandle temporary, bool after) {
    KeyHandle neighbour = after ? envelopes->keyAfter(envelope, temporary)
                                : envelopes->keyBefore(envelope, temporary);
    return neighbour == temporary ? nullptr : neighbour;
}

// The neighbour of a time that has no key, found through a temporary key there. When the host
// cannot add one, the keys are walked instead.
KeyHandle neighbourOfFreeTime(const HostEnvelopes* envelopes, EnvelopeHandle envelope, double time,
                              bool after) {
    KeyHandle temporary = envelopes->addKey(envelope, time, 0.0);
    if (temporary != nullptr) {
        KeyHandle neighbour = neighbourOfTemporary(envelopes, envelope, temporary, after);
        envelopes->removeKey(envelope, temporary);
        return neighbour;
    }
    KeyHandle found = nullptr;
    bool started = false;
    double previous = 0.0;
    for (KeyHandle key = envelopes->keyAfter(envelope, nullptr); key != nullptr;
         key = envelopes->keyAfter(envelope, key)) {
        const double t = keyTime(envelopes, envelope, key);
        if (started && !(t > previous)) {
            break;  // the host's walk does not move on
        }
        if (after && t > time) {
            return key;
        }
        if (!after && t < time) {
            found = key;
        }
        started = true;
        previous = t;
    }
    return found;
}

// The first key, walking from the first key of the envelope, that lies after the time or up to
// kKeyTimeTolerance before it. Reads only: no key is added or removed on the way.
KeyHandle walkToKeyAtOrAfter(const HostEnvelopes* envelopes, EnvelopeHandle envelope, double time) {
    bool started = false;
    double previous = 0.0;
    for (KeyHandle key = envelopes->keyAfter(envelope, nullptr); key != nullptr;
         key = envelopes->keyAfter(envelope, key)) {
        const double t = keyTime(envelopes, envelope, key);
        if (started && !(t > previous)) {
            return nullptr;  // the host's walk does not move on
        }
        if (t > time || std::fabs(t - time) <= kKeyTimeTolerance) {
            return key;
        }
        started = true;
        previous = t;
    }
    return nullptr;
}

// The keys from `first` to `last`, both included, counted by keyAfter when the host's walk
// moves on at every step. The answers are compared with a marked key that moves to the walk's
// place after 1, 2, 4, ... steps: a walk that comes back to the mark runs in a cycle (or on
// one key) and is counted again by the keys' times, up to the first that is not later than
// the one before it.
int64_t countKeysBetween(const HostEnvelopes* envelopes, EnvelopeHandle envelope, KeyHandle first,
                         KeyHandle last) {
    int64_t count = 1;
    KeyHandle mark = first;
    int64_t stride = 1;
    int64_t sinceMark = 0;
    for (KeyHandle key = first; key != last;) {
        key = envelopes->keyAfter(envelope, key);
        if (key == nullptr) {
            break;  // the host lost the last key: keep the ones that are there
        }
        if (key == mark) {
            count = 1;
            double previous = keyTime(envelopes, envelope, first);
            for (KeyHandle at = first; at != last;) {
                at = envelopes->keyAfter(envelope, at);
                if (at == nullptr) {
                    break;
                }
                const double t = keyTime(envelopes, envelope, at);
                if (!(t > previous)) {
                    break;
                }
                previous = t;
                ++count;
            }
            return count;
        }
        ++count;
        if (++sinceMark == stride) {
            mark = key;
            stride *= 2;
            sinceMark = 0;
        }
    }
    return count;
}

// The same key for a time that has no key, found through one temporary key in O(log n): the
// key after the temporary one, or the earliest of the keys up to kKeyTimeTolerance before it.
KeyHandle firstKeyAroundFreeTime(const HostEnvelopes* envelopes, EnvelopeHandle envelope,
                                 double time) {
    KeyHandle temporary = envelopes->addKey(envelope, time, 0.0);
    if (temporary == nullptr) {
        return walkToKeyAtOrAfter(envelopes, envelope, time);  // the host could not add it
    }
    KeyHandle found = neighbourOfTemporary(envelopes, envelope, temporary, true);
    KeyHandle before = neighbourOfTemporary(envelopes, envelope, temporary, false);
    envelopes->removeKey(envelope, temporary);
    double later = time;  // each key found before must be earlier than the one after it
    while (before != nullptr) {
        const double t = keyTime(envelopes, envelope, before);
        if (!(t < later) || time - t > kKeyTimeTolerance) {
            break;
        }
        found = before;
        later = t;
        before = envelopes->keyBefore(envelope, before);
    }
    return found;
}

}  // namespace

bool wholeFrameOfTime(double time, double frameRate, int32_t& frame) {
    const double frames = time * frameRate;
    if (!std::isfinite(frames)) {
        return false;
    }
    const double nearest = std::round(frames);
    const double snapWidth = kKeyTimeTolerance * std::fabs(frameRate);
    const double whole = std::fabs(frames - nearest) <= snapWidth ? nearest : std::trunc(frames);
    if (!fitsFrame(whole)) {
        return false;
    }
    frame = static_cast<int32_t>(whole);
    return true;
}

int32_t frameOfTime(double time, double frameRate) {
    int32_t frame = 0;
    if (wholeFrameOfTime(time, frameRate, frame)) {
        return frame;
    }
    const double frames = time * frameRate;
    if (frames > 0.0) {
        return INT32_MAX;
    }
    if (frames < 0.0) {
        return INT32_MIN;
    }
    return 0;
}

void computeFrameRanges(double secondsPerFrame, TimeRange& sourceRange,
                        TimeRange& destinationRange) {
    const KeyingSettings& settings = keyingSettings();
    // The shifted frames are summed in 64 bits: the dialog keeps them within +-32767, and a
    // sum beyond 32 bits must not overflow.
    const int64_t shiftedStart = int64_t{settings.startFrame} + settings.frameShift;
    const int64_t shiftedEnd = int64_t{settings.endFrame} + settings.frameShift;
    sourceRange = {settings.startFrame * secondsPerFrame, settings.endFrame * secondsPerFrame};
    destinationRange = {static_cast<double>(shiftedStart) * secondsPerFrame,
                        static_cast<double>(shiftedEnd) * secondsPerFrame};
}

double targetTime(double secondsPerFrame) {
    return keyingSettings().startFrame * secondsPerFrame;
}

ItemLimits readLimitsFor(const KeyingContext& context, ItemId item) {
    ItemLimits limits{};
    if (keyingSettings().applyLimits() && context.getLimits != nullptr) {
        limits.mask =
            context.getLimits(context.items, item, limits.lo, limits.hi) & ((1u << kSlotCount) - 1);
    }
    return limits;
}

double clampToLimits(double value, int slot, const ItemLimits& limits) {
    if (((limits.mask >> slot) & 1u) == 0) {
        return value;
    }
    const double raised = value < limits.lo[slot] ? limits.lo[slot] : value;
    return raised > limits.hi[slot] ? limits.hi[slot] : raised;
}

ChannelHandle advanceChannelWalk(const HostChannels* channels, ChannelGroupHandle& group,
                                 ChannelHandle& channel) {
    if (group == nullptr) {
        channel = nullptr;
        return nullptr;
    }
    channel = channels->channelAfter(group, channel);
    if (channel == nullptr) {
        group = nullptr;
    }
    return channel;
}

ChannelWalk startChannelWalk(const HostItems* items, ItemId item) {
    return ChannelWalk{item != 0 ? items->itemChannelGroup(item) : nullptr, nullptr};
}

EnvelopeHandle envelopeOf(const HostChannels* channels, ChannelHandle channel) {
    return channel != nullptr ? channels->envelopeOfChannel(channel) : nullptr;
}

KeyHandle keyAtOrAfter(const HostEnvelopes* envelopes, EnvelopeHandle envelope, double time) {
    if (envelope == nullptr || !std::isfinite(time)) {
        return nullptr;
    }
    if (KeyHandle exact = envelopes->keyAtTime(envelope, time); exact != nullptr) {
        return exact;
    }
    // A walk that only reads, so that the modes that change no key set (the added sequences,
    // and the removal of a range before it is filled) add and remove no key on the way.
    return walkToKeyAtOrAfter(envelopes, envelope, time);
}

void removeKeysInRange(const HostEnvelopes* envelopes, EnvelopeHandle envelope, TimeRange range) {
    if (!std::isfinite(range.from) || !std::isfinite(range.to)) {
        return;
    }
    KeyHandle key = keyAtOrAfter(envelopes, envelope, range.from);
    if (key == nullptr) {
        return;
    }
    double time = keyTime(envelopes, envelope, key);
    while (key != nullptr && !(time > range.to)) {
        // The next key and its time are read before this one goes, so that a next key that
        // is not later (the host's walk does not move on) ends the walk without handing the
        // host a key already removed.
        KeyHandle next = envelopes->keyAfter(envelope, key);
        double nextTime = 0.0;
        if (next != nullptr) {
            nextTime = keyTime(envelopes, envelope, next);
            if (next == key || !(nextTime > time)) {
                next = nullptr;
            }
        }
        envelopes->removeKey(envelope, key);
        key = next;
        time = nextTime;
    }
}

int64_t collectKeysInRange(const HostEnvelopes* envelopes, EnvelopeHandle envelope, TimeRange range,
                           OwnedArray<KeyHandle>& keys) {
    keys.reset();
    // A range whose ends are not finite numbers holds no key that could be found or moved.
    if (envelope == nullptr || !std::isfinite(range.from) || !std::isfinite(range.to)) {
        return 0;
    }
    // A key the host finds at an end counts as lying exactly there. Without one, the range
    // starts at the same key removeKeysInRange starts at (a key up to kKeyTimeTolerance before
    // `from` belongs to the range), so that a copy within one envelope never clears a key it
    // has not read.
    KeyHandle first = envelopes->keyAtTime(envelope, range.from);
    double firstTime = range.from;
    if (first == nullptr) {
        first = firstKeyAroundFreeTime(envelopes, envelope, range.from);
        if (first == nullptr) {
            return 0;
        }
        firstTime = keyTime(envelopes, envelope, first);
    }
    if (firstTime > range.to) {
        return 0;
    }
    KeyHandle last = envelopes->keyAtTime(envelope, range.to);
    double lastTime = range.to;
    if (last == nullptr) {
        last = neighbourOfFreeTime(envelopes, envelope, range.to, false);
        if (last == nullptr) {
            return 0;
        }
        lastTime = keyTime(envelopes, envelope, last);
    }
    if (firstTime > lastTime) {
        return 0;
    }
    const int64_t count = countKeysBetween(envelopes, envelope, first, last);
    OwnedArray<KeyHandle> list = OwnedArray<KeyHandle>::allocate(static_cast<size_t>(count) + 1);
    if (!list) {
        return KeyingOutOfMemory;
    }
    KeyHandle key = first;
    for (int64_t i = 0; i < count; ++i) {
        list[static_cast<size_t>(i)] = key;
        key = envelopes->keyAfter(envelope, key);
    }
    list[static_cast<size_t>(count)] = nullptr;
    keys = std::move(list);
    return count;
}

int64_t readKeyRecords(const KeyingContext& context, EnvelopeHandle envelope, const KeyHandle* keys,
                       int64_t count, bool reverse, KeyRecord* records) {
    const HostEnvelopes* envelopes = context.envelopes;
    const int32_t shift = keyingSettings().frameShift;
    int64_t filled = 0;
    for (int64_t i = 0; i < count; ++i) {
        KeyRecord record = emptyRecord();
        const KeyHandle key = keys[i];
        record.value = readDouble(envelopes, envelope, key, KeyParamValue);
        record.time = keyTime(envelopes, envelope, key);
        if (shift != 0) {
            int32_t frame = 0;
            if (!wholeFrameOfTime(record.time, context.frameRate, frame)) {
                continue;  // no whole frame to move it to: the key is not copied
            }
            record.time = static_cast<double>(int64_t{frame} + shift) * context.secondsPerFrame;
        }
        record.shape = readShape(envelopes, envelope, key);
        readCurveAttributes(envelopes, envelope, key, record);
        if (reverse) {
            reverseRecord(record);
        }
        records[filled++] = record;
    }
    return filled;
}

int64_t captureKeyRecords(const KeyingContext& context, EnvelopeHandle envelope, TimeRange range,
                          bool reverse, OwnedArray<KeyRecord>& records) {
    records.reset();
    OwnedArray<KeyHandle> keys;
    const int64_t count = collectKeysInRange(context.envelopes, envelope, range, keys);
    if (count <= 0) {
        return count;
    }
    OwnedArray<KeyRecord> read = OwnedArray<KeyRecord>::allocate(static_cast<size_t>(count));
    if (!read) {
        return KeyingOutOfMemory;
    }
    const int64_t filled =
        readKeyRecords(context, envelope, keys.data(), count, reverse, read.data());
    keys.reset();
    if (filled > 0) {
        records = std::move(read);
    }
    return filled;
}

KeyRecord sampleChannel(const KeyingContext& context, ChannelHandle channel, bool reverse) {
    const HostEnvelopes* envelopes = context.envelopes;
    const double now = context.interfaceState->currentTime;
    KeyRecord record = emptyRecord();
    record.time = now;
    const EnvelopeHandle envelope = envelopeOf(context.channels, channel);
    KeyHandle key = envelope != nullptr ? envelopes->keyAtTime(envelope, now) : nullptr;
    if (key != nullptr) {
        record.value = readDouble(envelopes, envelope, key, KeyParamValue);
        record.shape = readShape(envelopes, envelope, key);
        readCurveAttributes(envelopes, envelope, key, record);
    } else {
        record.shape = kSampledShape;
        if (envelope != nullptr) {
            record.value = envelopes->envelopeValueAt(envelope, now);
        } else if (channel != nullptr) {
            record.value = context.channels->channelValueAt(channel, now);
        }
    }
    if (reverse) {
        reverseRecord(record);
    }
    return record;
}

KeyHandle putKey(const HostEnvelopes* envelopes, EnvelopeHandle envelope, double time, double value,
                 bool* added) {
    if (added != nullptr) {
        *added = false;
    }
    // A time that is not a finite number (a frame rate of 0 or NaN, a broken current time)
    // names no place on the timeline: nothing is keyed.
    if (envelope == nullptr || !std::isfinite(time)) {
        return nullptr;
    }
    if (KeyHandle key = envelopes->keyAtTime(envelope, time); key != nullptr) {
        writeDouble(envelopes, envelope, key, KeyParamValue, value);
        return key;
    }
    KeyHandle key = envelopes->addKey(envelope, time, value);
    if (added != nullptr) {
        *added = key != nullptr;
    }
    return key;
}

void applyDialogShape(const KeyingContext& context, EnvelopeHandle envelope, KeyHandle key) {
    if (context.keyShape == kKeepShape || envelope == nullptr || key == nullptr) {
        return;
    }
    writeShape(context.envelopes, envelope, key, context.keyShape);
    if (context.keyShape == KeyShapeTcb) {
        for (int i = 0; i < 3; ++i) {
            writeDouble(context.envelopes, envelope, key, KeyParamTension + i, context.tcb[i]);
        }
    }
}

void applyKeyShape(const KeyingContext& context, EnvelopeHandle envelope, KeyHandle key,
                   const KeyRecord& record) {
    if (record.shape == kSampledShape) {
        applyDialogShape(context, envelope, key);
        return;
    }
    if (envelope == nullptr || key == nullptr) {
        return;
    }
    const HostEnvelopes* envelopes = context.envelopes;
    writeShape(envelopes, envelope, key, record.shape);
    if (carriesTcb(record.shape)) {
        for (int i = 0; i < 3; ++i) {
            writeDouble(envelopes, envelope, key, KeyParamTension + i, record.tcb[i]);
        }
    }
    if (carriesParams(record.shape)) {
        for (int i = 0; i < 4; ++i) {
            writeDouble(envelopes, envelope, key, KeyParamCurve0 + i, record.params[i]);
        }
    }
}

void writeKeyRecords(const KeyingContext& context, EnvelopeHandle envelope,
                     const KeyRecord* records, int64_t count, int slot, const ItemLimits& limits) {
    if (envelope == nullptr) {
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        const KeyRecord& record = records[i];
        if (!std::isfinite(record.time)) {
            continue;  // a key read at a time that is no number is not copied
        }
        const double value = clampToLimits(record.value, slot, limits);
        KeyHandle key = context.envelopes->addKey(envelope, record.time, value);
        applyKeyShape(context, envelope, key, record);
    }
}

}  // namespace fennrake
