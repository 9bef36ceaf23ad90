// The pair modes: "4: Copy Pair", "5: Copy Pair Sequence", "0: Copy FindPair" and
// "-:Copy FindPair Sequence".
#include "keying/modes.h"
#include "keying/settings.h"
#include "limits/mirror.h"

namespace fennrake {

namespace {

// Walks a source and its partner together, one step each per slot, and calls
// step(slot, sourceChannel, partnerChannel) for every target slot where the source has a
// channel; the step reads the source before it takes the partner's envelope. Stops early when
// step returns false and passes that on.
template <typename Step>
bool forEachPairedSlot(const KeyingContext& context, ItemId source, ItemId partner, Step step) {
    // Each walk starts before its item's first channel. An item without channels gives null at
    // every step, so all its slots are skipped and the result is still true.
    ChannelWalk from = startChannelWalk(context.items, source);
    ChannelWalk to = startChannelWalk(context.items, partner);
    for (int slot = 0; slot < context.channelCount && slot < kSlotCount; ++slot) {
        // Both walks step before any test, so that slot s is the same place on both sides. If an
        // unticked slot skipped the step, every later slot would read the wrong channel.
        const ChannelHandle sourceChannel = from.next(context.channels);
        const ChannelHandle partnerChannel = to.next(context.channels);
        if (context.channelTarget[slot] == 0 || sourceChannel == nullptr ||
            partnerChannel == nullptr) {
            continue;
        }
        if (!step(slot, sourceChannel, partnerChannel)) {
            return false;
        }
    }
    return true;
}

// Only the sequence path allocates memory, so only it can report a failure; the single-frame path
// gives 0.
int32_t copyPairs(KeyingContext& context, const ItemId* sources, const ItemId* partners,
                  size_t count, bool sequence) {
    if (sequence) {
        return copyPairsSequence(context, sources, partners, count);
    }
    copyPairsAtFrame(context, sources, partners, count);
    return 0;
}

}  // namespace

// Samples at the current time and writes at targetTime, which may differ. Pairs run in list order,
// and each pair's keys are written before the next pair is sampled.
void copyPairsAtFrame(KeyingContext& context, const ItemId* sources, const ItemId* partners,
                      size_t count) {
    const double time = targetTime(context.secondsPerFrame);
    for (size_t i = 0; i < count; ++i) {
        if (partners[i] == 0) {
            continue;
        }
        // The limits are the partner's, because the value lands there; one read serves all slots
        // of the pair.
        const ItemLimits limits = readLimitsFor(context, partners[i]);
        forEachPairedSlot(
            context, sources[i], partners[i],
            [&](int slot, ChannelHandle sourceChannel, ChannelHandle partnerChannel) {
                const KeyRecord record =
                    sampleChannel(context, sourceChannel, context.channelReverse[slot] != 0);
                const EnvelopeHandle envelope = envelopeOf(context.channels, partnerChannel);
                // Returning true skips only this slot; false would end the pair.
                if (envelope == nullptr) {
                    return true;
                }
                // Clamping follows the sign change made in sampleChannel: 30 on a reversed slot
                // becomes -30, and partner limits of -20 to 45 then hold it at -20.
                const double value = clampToLimits(record.value, slot, limits);
                KeyHandle key = putKey(context.envelopes, envelope, time, value, nullptr);
                applyKeyShape(context, envelope, key, record);
                return true;
            });
    }
}

// The ranges come from the settings once, so every pair uses the same two spans. For each slot the
// order is capture, clear, write.
int32_t copyPairsSequence(KeyingContext& context, const ItemId* sources, const ItemId* partners,
                          size_t count) {
    TimeRange source{};
    TimeRange destination{};
    computeFrameRanges(context.secondsPerFrame, source, destination);
    for (size_t i = 0; i < count; ++i) {
        if (partners[i] == 0) {
            continue;
        }
        const ItemLimits limits = readLimitsFor(context, partners[i]);
        const bool completed = forEachPairedSlot(
            context, sources[i], partners[i],
            [&](int slot, ChannelHandle sourceChannel, ChannelHandle partnerChannel) {
                OwnedArray<KeyRecord> records;
                // The whole source range is copied into records before the partner loses a key, so
                // clearing cannot take away keys that are still to be read.
                const int64_t read =
                    captureKeyRecords(context, envelopeOf(context.channels, sourceChannel), source,
                                      context.channelReverse[slot] != 0, records);
                if (read == KeyingOutOfMemory) {
                    return false;
                }
                if (read == 0) {
                    return true;  // nothing to copy: the partner's keys stay as they are
                }
                const EnvelopeHandle envelope = envelopeOf(context.channels, partnerChannel);
                if (envelope != nullptr) {
                    // writeKeyRecords adds keys without looking for ones already there, so the
                    // destination must be emptied first. The record times already include the
                    // frame shift.
                    removeKeysInRange(context.envelopes, envelope, destination);
                    writeKeyRecords(context, envelope, records.data(), read, slot, limits);
                }
                return true;
            });
        // Running out of memory in one slot ends the whole run; slots and pairs finished earlier
        // keep their new keys.
        if (!completed) {
            return KeyingOutOfMemory;
        }
    }
    return 0;
}

// With five items, indexes 0 to 4, the pairs are 4 -> 3 and 2 -> 1, and item 0 is left out. Fewer
// than two items make no pair and the result is 0.
int32_t copyPairMode(KeyingContext& context, const Selection& selection, bool sequence) {
    const size_t n = selection.count;
    const size_t pairs = n / 2;
    // One working array: the sources, a null entry, the partners, a null entry.
    OwnedArray<ItemId> lists = OwnedArray<ItemId>::allocate(n + 2);
    if (!lists) {
        return KeyingOutOfMemory;
    }
    ItemId* sources = lists.data();
    // For n = 5, pairs is 2: sources fill entries 0 and 1, entry 2 is null, partners fill 3 and 4,
    // and entry 5 is null. The two lists need 2 * pairs + 2 entries, never more than n + 2.
    ItemId* partners = lists.data() + pairs + 1;
    for (size_t i = 0; i < pairs; ++i) {
        sources[i] = selection[n - 1 - 2 * i];
        // The smallest index reached is n - 2 * pairs, which is 0 or 1, so the unsigned
        // subtraction does not wrap.
        partners[i] = selection[n - 2 - 2 * i];
    }
    sources[pairs] = 0;
    partners[pairs] = 0;
    return copyPairs(context, sources, partners, pairs, sequence);
}

int32_t copyFindPairMode(KeyingContext& context, const Selection& selection, bool sequence) {
    const size_t n = selection.count;
    OwnedArray<ItemId> partners = OwnedArray<ItemId>::allocate(n + 1, true);
    if (!partners) {
        return KeyingOutOfMemory;
    }
    if (n == 0) {
        return 0;
    }
    // Partners are stored at the index of their item, so the selection itself can serve as the
    // source list. An entry of 0 is passed over by both copy functions.
    if (!findMirrorPartners(context.items, context.objects, selection.items, partners.data(), n,
                            keyingSettings().pairNaming())) {
        return KeyingOutOfMemory;
    }
    return copyPairs(context, selection.items, partners.data(), n, sequence);
}

}  // namespace fennrake
