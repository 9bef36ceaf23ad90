// Operations on one animation envelope shared by the keying modes: frame and time conversion,
// finding, collecting and removing the keys of a time range, capturing keys into records and
// writing records back, sampling a channel, holding values inside an item's limits, and the
// walk over an item's channels.
//
// Every operation takes the host tables it needs and hands the host no null handle: a null
// envelope, channel or key is answered here (nothing found, nothing written) instead. The walks
// over the host's key list (keyAtOrAfter, removeKeysInRange, collectKeysInRange) are in
// key_walks.cpp.
#pragma once

#include <cstdint>

#include "keying/context.h"
#include "module/host_contract.h"
#include "module/memory.h"

namespace fennrake {

// ---- Frames and times ----------------------------------------------------------------------

// The whole frame of a key time: time x frameRate, snapped to the nearest whole frame when it
// lies within kKeyTimeTolerance x frameRate of it (a key put at f x (1 / rate) can come back a
// hair below f: 7 x (1 / 24) x 24 = 6.999...), and truncated toward zero otherwise
// (10.5 -> 10, -3.5 -> -3). Returns false, and leaves frame alone, when the frame is not a
// 32-bit integer (NaN, infinite, or beyond -2^31 .. 2^31 - 1).
bool wholeFrameOfTime(double time, double frameRate, int32_t& frame);

// The same conversion as a plain value for display: NaN gives 0, and frames beyond the 32-bit
// range are held at its ends.
int32_t frameOfTime(double time, double frameRate);

// A span of key times in seconds; both ends are inclusive unless an operation says otherwise.
struct TimeRange {
    double from;
    double to;
};

// The range the sequence modes read (startFrame to endFrame) and the one they write (both
// moved by frameShift), from the keying settings.
void computeFrameRanges(double secondsPerFrame, TimeRange& sourceRange,
                        TimeRange& destinationRange);

// The one time at which the single-frame modes write: startFrame x secondsPerFrame.
double targetTime(double secondsPerFrame);

// ---- Key records and limits ----------------------------------------------------------------

// Shape of a record sampled from the curve at a time that had no key.
inline constexpr int32_t kSampledShape = -1;
// keyShape value that leaves a written key's shape as the host made it.
inline constexpr int32_t kKeepShape = 6;

// The attributes of one key. Which of params and tcb are meaningful depends on the shape:
// Bezier carries params only, Hermite tcb and params, every other shape tcb only.
struct KeyRecord {
    double params[4];  // curve parameters (KeyParam 6 to 9)
    double tcb[3];     // tension, continuity, bias (KeyParam 3 to 5)
    double value;
    double time;    // seconds
    int32_t shape;  // host shape code, or kSampledShape
};

// An item's limits by slot; bit s of mask set means slot s is held within lo[s] .. hi[s].
struct ItemLimits {
    double lo[kSlotCount];
    double hi[kSlotCount];
    uint32_t mask;
};

// The item's limits when applyLimits is set in the keying settings; otherwise mask 0.
ItemLimits readLimitsFor(const KeyingContext& context, ItemId item);

// v held within the slot's limits when the slot is limited: max(v, lo) then min(.., hi), so
// hi wins when lo exceeds it.
double clampToLimits(double value, int slot, const ItemLimits& limits);

// ---- Channel walk --------------------------------------------------------------------------

// Advances an item's channel walk by one slot and returns the slot's channel. Once the group
// runs out (or there was none) group becomes null and every further step gives null, so the
// walk never starts over from the first channel and no null handle reaches the host.
ChannelHandle advanceChannelWalk(const HostChannels* channels, ChannelGroupHandle& group,
                                 ChannelHandle& channel);

// A channel walk over one item, starting before its first channel.
struct ChannelWalk {
    ChannelGroupHandle group;
    ChannelHandle channel;

    ChannelHandle next(const HostChannels* channels) {
        return advanceChannelWalk(channels, group, channel);
    }
};

ChannelWalk startChannelWalk(const HostItems* items, ItemId item);

// The envelope of a channel, or null for a null channel.
EnvelopeHandle envelopeOf(const HostChannels* channels, ChannelHandle channel);

// ---- Keys ----------------------------------------------------------------------------------

// The key at t, or else the first key at or after t, where a key up to kKeyTimeTolerance
// before t also counts. Null when there is none. Only reads: without a key at t it walks the
// keys from the first, so its cost grows with the keys before t.
KeyHandle keyAtOrAfter(const HostEnvelopes* envelopes, EnvelopeHandle envelope, double time);

// Removes the keys from keyAtOrAfter(from) up to and including `to` (no tolerance at `to`).
void removeKeysInRange(const HostEnvelopes* envelopes, EnvelopeHandle envelope, TimeRange range);

// The keys from `from` to `to`, both included, in time order and followed by a null entry.
// Without a key exactly at `from`, a key up to kKeyTimeTolerance before it is taken too, the
// same key removeKeysInRange starts at.
// Returns their count (> 0) with the list filled, 0 (no key in the range) or KeyingOutOfMemory,
// both with the list left empty. Temporary keys find the neighbours of a time without a key;
// they are removed again, so the envelope is left as it was.
int64_t collectKeysInRange(const HostEnvelopes* envelopes, EnvelopeHandle envelope, TimeRange range,
                           OwnedArray<KeyHandle>& keys);

// Reads count keys into records in list order, negated when reverse is set. With a frame shift
// every time becomes a whole frame (wholeFrameOfTime) plus the shift; a key whose frame is not
// a 32-bit integer is left out. Returns the number of records filled (count unless keys were
// left out).
int64_t readKeyRecords(const KeyingContext& context, EnvelopeHandle envelope, const KeyHandle* keys,
                       int64_t count, bool reverse, KeyRecord* records);

// collectKeysInRange and readKeyRecords in one: the channel's keys of the range as records,
// the key list released as soon as it is read. Returns the number of records (0: nothing to
// copy, records left empty) or KeyingOutOfMemory.
int64_t captureKeyRecords(const KeyingContext& context, EnvelopeHandle envelope, TimeRange range,
                          bool reverse, OwnedArray<KeyRecord>& records);

// The channel's key at the current time as a record, or the curve's value there with shape
// kSampledShape; negated when reverse is set. The record's time is not read.
KeyRecord sampleChannel(const KeyingContext& context, ChannelHandle channel, bool reverse);

// The key at t with value v written into it, or a new key there. `added` tells which. Null
// only when the host could not add a key.
KeyHandle putKey(const HostEnvelopes* envelopes, EnvelopeHandle envelope, double time, double value,
                 bool* added);

// Gives the key the dialog's shape (and, for TCB, its tension, continuity and bias); nothing
// when the choice is kKeepShape.
void applyDialogShape(const KeyingContext& context, EnvelopeHandle envelope, KeyHandle key);

// Gives the key the record's shape and the curve attributes that shape carries; a sampled
// record takes the dialog's shape instead.
void applyKeyShape(const KeyingContext& context, EnvelopeHandle envelope, KeyHandle key,
                   const KeyRecord& record);

// Adds one key per record, its value held within the slot's limits, with the record's shape.
void writeKeyRecords(const KeyingContext& context, EnvelopeHandle envelope,
                     const KeyRecord* records, int64_t count, int slot, const ItemLimits& limits);

}  // namespace fennrake
