/*
 * Moves animation keys between envelopes by way of plain records, and converts between times and
 * frames. For a range, captureKeyRecords collects key handles and reads them into shifted,
 * optionally negated records, which writeKeyRecords adds to another envelope. For a single frame,
 * sampleChannel makes one record, putKey writes its value and applyKeyShape its curve. The frame
 * numbers, the shift and the limits switch come from the shared keyingSettings(), while host
 * tables and dialog shape come from the context. Capture must come before the destination is
 * cleared, and clearing before writing, since writeKeyRecords does not look for existing keys.
 */
#include "keying/primitives.h"

#include <cmath>
#include <utility>

#include "keying/settings.h"

namespace fennrake {

namespace {

// Both ends are inclusive: every whole double in [-2^31, 2^31 - 1] converts to int32_t exactly.
constexpr double kLowestFrame = -2147483648.0;
constexpr double kHighestFrame = 2147483647.0;

// NaN fails both comparisons and so does not fit.
bool fitsFrame(double wholeFrames) {
    return wholeFrames >= kLowestFrame && wholeFrames <= kHighestFrame;
}

double readDouble(const HostEnvelopes* envelopes, EnvelopeHandle envelope, KeyHandle key,
                  int32_t param) {
    // The result is 0 if the host leaves the variable unwritten.
    double value = 0.0;
    envelopes->readKeyParam(envelope, key, param, &value);
    return value;
}

// The shape passes through an int32_t, whereas the other parameters here pass through a double;
// the variable's type must match the parameter code. TCB is the answer if the host writes nothing.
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

// Every code other than Bezier answers true, so a shape without a case of its own still has its
// tension, continuity and bias copied.
bool carriesTcb(int32_t shape) {
    return shape != KeyShapeBezier;
}

// Reads the curve attributes the record's shape carries.
void readCurveAttributes(const HostEnvelopes* envelopes, EnvelopeHandle envelope, KeyHandle key,
                         KeyRecord& record) {
    // record.shape must be set before this call, as it decides what is read. Attributes the shape
    // does not carry keep the zeros from emptyRecord.
    if (carriesTcb(record.shape)) {
        for (int i = 0; i < 3; ++i) {
            // Adding i relies on tension, continuity and bias having consecutive parameter codes;
            // the curve parameters below rely on the same.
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
    // A Bezier record with value 5 and offsets 2 and -1 in params 1 and 3 becomes -5 with -2 and
    // 1. A sampled record matches neither shape, so only its value changes sign.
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

}  // namespace

bool wholeFrameOfTime(double time, double frameRate, int32_t& frame) {
    const double frames = time * frameRate;
    if (!std::isfinite(frames)) {
        return false;
    }
    const double nearest = std::round(frames);
    // The tolerance is in seconds, so multiplying by the rate turns it into frames; fabs keeps the
    // width from going negative with a negative rate.
    const double snapWidth = kKeyTimeTolerance * std::fabs(frameRate);
    const double whole = std::fabs(frames - nearest) <= snapWidth ? nearest : std::trunc(frames);
    // The range is tested while the number is still a double, because converting an out-of-range
    // double to int32_t is undefined behaviour.
    if (!fitsFrame(whole)) {
        return false;
    }
    frame = static_cast<int32_t>(whole);
    return true;
}

// When no 32-bit frame exists, the sign picks the end of the range: 1e9 seconds at 24 frames per
// second is 2.4e10 frames and gives INT32_MAX. NaN is neither above nor below 0 and falls through
// to 0.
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

// With frames 10 to 20, a shift of 5 and 0.04 seconds per frame, the source is 0.4 to 0.8 and the
// destination 0.6 to 1.0.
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

// The frame shift plays no part here; it moves only the ranges and records of the sequence modes.
double targetTime(double secondsPerFrame) {
    return keyingSettings().startFrame * secondsPerFrame;
}

ItemLimits readLimitsFor(const KeyingContext& context, ItemId item) {
    ItemLimits limits{};
    if (keyingSettings().applyLimits() && context.getLimits != nullptr) {
        // The mask is cut to the slots that lo and hi have room for, so a higher bit from the
        // callback can never index past them. Without the switch or the callback the mask stays 0
        // and clampToLimits returns values unchanged.
        limits.mask =
            context.getLimits(context.items, item, limits.lo, limits.hi) & ((1u << kSlotCount) - 1);
    }
    return limits;
}

double clampToLimits(double value, int slot, const ItemLimits& limits) {
    if (((limits.mask >> slot) & 1u) == 0) {
        return value;
    }
    // With limits 0 to 10, -3 gives 0 and 12 gives 10. With lo 8 above hi 5, a value of 6 is
    // raised to 8 and then lowered to 5.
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
        // A null channel with a live group is also the state before the first channel, so the end
        // has to be recorded in the group.
        group = nullptr;
    }
    return channel;
}

ChannelWalk startChannelWalk(const HostItems* items, ItemId item) {
    // Item 0 gets a null group without a call to the host.
    return ChannelWalk{item != 0 ? items->itemChannelGroup(item) : nullptr, nullptr};
}

EnvelopeHandle envelopeOf(const HostChannels* channels, ChannelHandle channel) {
    return channel != nullptr ? channels->envelopeOfChannel(channel) : nullptr;
}

// The records array must have room for count entries. Kept records are packed from the start, so
// after a skipped key a record's index no longer matches its key's index.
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
        // Without a shift the time is kept exactly, even between frames. With a shift of 5 at 25
        // frames per second, a key at 0.42 s is frame 10.5, cut to 10, moved to 15 and written at
        // 0.6 s.
        if (shift != 0) {
            int32_t frame = 0;
            if (!wholeFrameOfTime(record.time, context.frameRate, frame)) {
                continue;  // no whole frame to move it to: the key is not copied
            }
            // The sum is made in 64 bits, so a frame near the end of the 32-bit range cannot
            // overflow.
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
    // Hands on both 0 and the negative out-of-memory code, so callers must tell them apart.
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
    // If every key was left out, the caller gets 0 and an empty list, the same as for a range
    // without keys, and copyPairsSequence then leaves the partner's keys alone.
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
        // This shape makes applyKeyShape use the dialog's choice, as a point between keys has no
        // curve attributes of its own.
        record.shape = kSampledShape;
        if (envelope != nullptr) {
            // The value comes from the curve if there is an envelope, otherwise from the channel
            // itself; a null channel leaves it at 0.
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
    // An existing key changes only its value here; its shape stays until applyKeyShape or
    // applyDialogShape is called.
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
    // The null tests let callers pass on putKey's result unchecked.
    if (context.keyShape == kKeepShape || envelope == nullptr || key == nullptr) {
        return;
    }
    writeShape(context.envelopes, envelope, key, context.keyShape);
    // The dialog's three numbers belong to TCB only; for other shapes just the shape code is
    // written.
    if (context.keyShape == KeyShapeTcb) {
        for (int i = 0; i < 3; ++i) {
            writeDouble(context.envelopes, envelope, key, KeyParamTension + i, context.tcb[i]);
        }
    }
}

void applyKeyShape(const KeyingContext& context, EnvelopeHandle envelope, KeyHandle key,
                   const KeyRecord& record) {
    // This test comes first because kSampledShape is an internal marker and must not be written to
    // the host as a shape code.
    if (record.shape == kSampledShape) {
        applyDialogShape(context, envelope, key);
        return;
    }
    if (envelope == nullptr || key == nullptr) {
        return;
    }
    const HostEnvelopes* envelopes = context.envelopes;
    writeShape(envelopes, envelope, key, record.shape);
    // The same two tests chose what readCurveAttributes read, so only attributes that were really
    // read from a key are written.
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
        // Only the value is held within the limits; slopes and handle offsets are written as
        // captured, so the curve between keys may still pass a limit.
        const double value = clampToLimits(record.value, slot, limits);
        // If the host adds no key, applyKeyShape does nothing for the null handle and the loop
        // goes on with the next record.
        KeyHandle key = context.envelopes->addKey(envelope, record.time, value);
        applyKeyShape(context, envelope, key, record);
    }
}

}  // namespace fennrake
