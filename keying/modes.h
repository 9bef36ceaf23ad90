// The twelve keying modes of the keying command. Each works on the selection in the host's
// order, reads the keying settings and the context, and changes envelopes through the key
// primitives. Modes with a result return a count (0: no valid key found) or KeyingOutOfMemory;
// what they wrote before running out of memory stays written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keying/context.h"
#include "keying/primitives.h"

namespace fennrake {

// ---- Value modes: the numbers entered in the dialog ----------------------------------------

// Keys values[s] (held within the limits) at the target frame on every item.
void setValueMode(KeyingContext& context, const Selection& selection);
// Keys the value at the current time plus values[s] at the target frame on every item.
void addValueMode(KeyingContext& context, const Selection& selection);
// As addValueMode with the amount multiplied by 1, 2, 3, ... from the last item (or the last
// but one without includeSelf) back to the first.
void addExtraMode(KeyingContext& context, const Selection& selection);
// Adds values[s] to every existing key of the source range. Returns the number of target
// slots in which at least one key was changed.
int32_t addSequenceMode(KeyingContext& context, const Selection& selection);
// As addSequenceMode with the amount rising linearly from nothing at the range's first frame
// to the full amount at its last.
int32_t addSeqExtraMode(KeyingContext& context, const Selection& selection);

// ---- Copy modes: from the last item to the others, or within each item ---------------------

// One target item of copySequenceMode: its limits and its own channel walk.
struct CopyTarget {
    double lo[kSlotCount];
    double hi[kSlotCount];
    ChannelGroupHandle group;  // null once the item's group has run out
    ChannelHandle channel;     // the walk's cursor, null before the first slot
    uint32_t mask;             // limited slots; 0 unless applyLimits is set
};

// Keys the last item's state at the current time onto the first n items at the target frame.
void copyMode(KeyingContext& context, const Selection& selection);
// Copies the last item's keys of the source range onto the destination range of the first n
// items. Returns the number of target slots in which the source had keys, or -5.
int32_t copySequenceMode(KeyingContext& context, const Selection& selection);
// Copies each item's own keys of the source range onto its destination range. Returns the
// number of (item, target slot) pairs that had keys, or -5.
int32_t copySequenceOwnMode(KeyingContext& context, const Selection& selection);

// ---- Pair modes: from each source to its partner -------------------------------------------

// Pairs by place from the end of the selection: last -> last but one, and so on. Returns 0 or
// -5.
int32_t copyPairMode(KeyingContext& context, const Selection& selection, bool sequence);
// Pairs every selected item with its left/right mirror partner found by name. Returns 0 or -5.
int32_t copyFindPairMode(KeyingContext& context, const Selection& selection, bool sequence);
// Keys each source's state at the current time onto its partner at the target frame; pairs
// whose partner is 0 are skipped.
void copyPairsAtFrame(KeyingContext& context, const ItemId* sources, const ItemId* partners,
                      size_t count);
// Copies each source's keys of the source range onto its partner's destination range.
// Returns 0 or -5.
int32_t copyPairsSequence(KeyingContext& context, const ItemId* sources, const ItemId* partners,
                          size_t count);

}  // namespace fennrake
