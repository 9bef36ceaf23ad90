// The copy modes: "2: Copy", "3: Copy Sequence" and "^:Copy Sequence Own".
#include <cstring>

#include "keying/modes.h"
#include "keying/settings.h"

namespace fennrake {

namespace {

// The number of targets: every item when the source is its own last target, else all but the
// source (the last item).
size_t copyTargetCount(const Selection& selection) {
    // The loops index targets from 0 up, so lowering the count by one drops exactly the last item,
    // the source. With three items selected this gives 3 targets when the source is included and 2
    // when it is not.
    if (keyingSettings().includeSelf()) {
        return selection.count;
    }
    // The test for zero keeps the unsigned subtraction from wrapping to a huge count. A single
    // selected item gives 0 targets.
    return selection.count > 0 ? selection.count - 1 : 0;
}

// Rebuilds the form writeKeyRecords takes from the limits that prepareCopyTargets stored in the
// target, so they need not be read from the item again for each slot.
ItemLimits limitsOf(const CopyTarget& target) {
    ItemLimits limits{};
    std::memcpy(limits.lo, target.lo, sizeof limits.lo);
    std::memcpy(limits.hi, target.hi, sizeof limits.hi);
    limits.mask = target.mask;
    return limits;
}

// Every target's channel group first, then (with applyLimits) every target's limits.
void prepareCopyTargets(const KeyingContext& context, const Selection& selection,
                        OwnedArray<CopyTarget>& targets) {
    for (size_t i = 0; i < targets.size(); ++i) {
        targets[i] = CopyTarget{};
        // An item id of 0 is not looked up; its target keeps a null group.
        targets[i].group =
            selection[i] != 0 ? context.items->itemChannelGroup(selection[i]) : nullptr;
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        const ItemLimits limits = readLimitsFor(context, selection[i]);
        std::memcpy(targets[i].lo, limits.lo, sizeof targets[i].lo);
        std::memcpy(targets[i].hi, limits.hi, sizeof targets[i].hi);
        targets[i].mask = limits.mask;
    }
}

// Moves each target on by one channel without writing. It is called for a skipped slot so that
// targets stay level with the source: if slot 0 is off and slot 1 is on, leaving it out would put
// slot 1's keys on each target's slot 0 channel.
void advanceTargets(const KeyingContext& context, OwnedArray<CopyTarget>& targets) {
    for (CopyTarget& target : targets) {
        advanceChannelWalk(context.channels, target.group, target.channel);
    }
}

}  // namespace

void copyMode(KeyingContext& context, const Selection& selection) {
    // The source is the last item, so an empty selection has none to start from.
    if (selection.empty()) {
        return;
    }
    // Every record is taken before any target is written, so the source may be a target too.
    KeyRecord records[kSlotCount];
    // Marks the slots whose record was really filled. The second pass tests this before it touches
    // a record, so an unfilled record is not written as a key.
    bool sampled[kSlotCount] = {};
    ChannelWalk source = startChannelWalk(context.items, selection.last());
    for (int slot = 0; slot < context.channelCount && slot < kSlotCount; ++slot) {
        // The walk moves on before the slot is tested, because a slot is tied to its channel only
        // by the number of steps taken.
        const ChannelHandle channel = source.next(context.channels);
        if (context.channelTarget[slot] != 0 && channel != nullptr) {
            records[slot] = sampleChannel(context, channel, context.channelReverse[slot] != 0);
            sampled[slot] = true;
        }
    }
    const double time = targetTime(context.secondsPerFrame);
    const size_t targets = copyTargetCount(selection);
    for (size_t i = 0; i < targets; ++i) {
        // The limits are those of the target, so one sampled value can end up different on two
        // targets.
        const ItemLimits limits = readLimitsFor(context, selection[i]);
        ChannelWalk walk = startChannelWalk(context.items, selection[i]);
        for (int slot = 0; slot < context.channelCount && slot < kSlotCount; ++slot) {
            // This step also comes before the skip, for the same reason as in the sampling pass.
            const ChannelHandle channel = walk.next(context.channels);
            if (!sampled[slot]) {
                continue;
            }
            const EnvelopeHandle envelope = envelopeOf(context.channels, channel);
            if (envelope == nullptr) {
                continue;
            }
            const double value = clampToLimits(records[slot].value, slot, limits);
            // The key must exist first: its shape is applied through the handle that putKey
            // returns.
            KeyHandle key = putKey(context.envelopes, envelope, time, value, nullptr);
            applyKeyShape(context, envelope, key, records[slot]);
        }
    }
}

// Works slot by slot, with the targets in the inner loop, so one captured sequence serves them
// all. The result counts slots, not targets: two slots with keys and three targets give 2.
// KeyingOutOfMemory is returned instead when an allocation fails.
int32_t copySequenceMode(KeyingContext& context, const Selection& selection) {
    if (selection.empty()) {
        return 0;
    }
    const size_t targetCount = copyTargetCount(selection);
    OwnedArray<CopyTarget> targets = OwnedArray<CopyTarget>::allocate(targetCount);
    if (!targets) {
        return KeyingOutOfMemory;
    }
    prepareCopyTargets(context, selection, targets);
    TimeRange source{};
    TimeRange destination{};
    computeFrameRanges(context.secondsPerFrame, source, destination);
    int32_t count = 0;
    ChannelWalk sourceWalk = startChannelWalk(context.items, selection.last());
    for (int slot = 0; slot < context.channelCount && slot < kSlotCount; ++slot) {
        const ChannelHandle sourceChannel = sourceWalk.next(context.channels);
        // The source's envelope is asked for only in a target slot.
        if (context.channelTarget[slot] == 0) {
            advanceTargets(context, targets);
            continue;
        }
        const EnvelopeHandle sourceEnvelope = envelopeOf(context.channels, sourceChannel);
        if (sourceEnvelope == nullptr) {
            advanceTargets(context, targets);
            continue;
        }
        OwnedArray<KeyRecord> records;
        // The keys are captured before the target loop clears anything. With the source among its
        // own targets, its keys in the destination range are removed below, and by then the
        // records must hold them.
        const int64_t read = captureKeyRecords(context, sourceEnvelope, source,
                                               context.channelReverse[slot] != 0, records);
        // Slots finished before this point keep the keys already written to them.
        if (read == KeyingOutOfMemory) {
            return KeyingOutOfMemory;
        }
        // With no source keys to copy, the targets' keys in the destination range are left in
        // place rather than cleared.
        if (read == 0) {
            advanceTargets(context, targets);
            continue;
        }
        for (CopyTarget& target : targets) {
            // Advances first, so a target without an envelope in this slot still stands on the
            // right channel in the next one.
            const ChannelHandle channel =
                advanceChannelWalk(context.channels, target.group, target.channel);
            const EnvelopeHandle envelope = envelopeOf(context.channels, channel);
            if (envelope == nullptr) {
                continue;
            }
            // Clearing must come before writing, or the new keys would be removed as well.
            removeKeysInRange(context.envelopes, envelope, destination);
            writeKeyRecords(context, envelope, records.data(), read, slot, limitsOf(target));
        }
        ++count;
    }
    return count;
}

// Here each item is both source and target, so items form the outer loop and each walk belongs to
// one item. The count is per item and slot: two slots with keys on three items give 6. An empty
// selection gives 0.
int32_t copySequenceOwnMode(KeyingContext& context, const Selection& selection) {
    TimeRange source{};
    TimeRange destination{};
    computeFrameRanges(context.secondsPerFrame, source, destination);
    int32_t count = 0;
    for (size_t i = 0; i < selection.count; ++i) {
        const ItemLimits limits = readLimitsFor(context, selection[i]);
        ChannelWalk walk = startChannelWalk(context.items, selection[i]);
        for (int slot = 0; slot < context.channelCount && slot < kSlotCount; ++slot) {
            const ChannelHandle channel = walk.next(context.channels);
            if (context.channelTarget[slot] == 0) {
                continue;  // the envelope is asked for only in a target slot
            }
            const EnvelopeHandle envelope = envelopeOf(context.channels, channel);
            if (envelope == nullptr) {
                continue;
            }
            OwnedArray<KeyRecord> records;
            // Capture comes before removal because both work on the same envelope. With frames 10
            // to 20 and a shift of 5, the ranges overlap from 15 to 20, and clearing first would
            // lose those source keys.
            const int64_t read = captureKeyRecords(context, envelope, source,
                                                   context.channelReverse[slot] != 0, records);
            if (read == KeyingOutOfMemory) {
                return KeyingOutOfMemory;
            }
            if (read == 0) {
                continue;
            }
            removeKeysInRange(context.envelopes, envelope, destination);
            writeKeyRecords(context, envelope, records.data(), read, slot, limits);
            ++count;
        }
    }
    return count;
}

}  // namespace fennrake
