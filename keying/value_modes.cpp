// The value modes: "1: Set Value", "6: Add Value", "7: Add Extra", "8: Add Sequence" and
// "9: Add Seq Extra". They allocate nothing.
#include <cmath>

#include "keying/modes.h"
#include "keying/settings.h"

namespace fennrake {

namespace {

// The value a slot has at the current time of Layout: its key there, else the curve's value.
double valueNow(const KeyingContext& context, EnvelopeHandle envelope) {
    const double now = context.interfaceState->currentTime;
    if (KeyHandle key = context.envelopes->keyAtTime(envelope, now); key != nullptr) {
        double value = 0.0;
        context.envelopes->readKeyParam(envelope, key, KeyParamValue, &value);
        return value;
    }
    return context.envelopes->envelopeValueAt(envelope, now);
}

// Keys base + amount at the target frame; only a newly added key takes the dialog's shape, an
// existing one keeps its shape and curve attributes.
void addAtTarget(const KeyingContext& context, EnvelopeHandle envelope, int slot, double amount,
                 const ItemLimits& limits) {
    const double value = clampToLimits(amount + valueNow(context, envelope), slot, limits);
    bool added = false;
    KeyHandle key =
        putKey(context.envelopes, envelope, targetTime(context.secondsPerFrame), value, &added);
    if (added) {
        applyDialogShape(context, envelope, key);
    }
}

// Calls step(slot, envelope, limits) for every target slot of the item that has an envelope.
template <typename Step>
void forEachTargetSlot(const KeyingContext& context, ItemId item, Step step) {
    const ItemLimits limits = readLimitsFor(context, item);
    ChannelWalk walk = startChannelWalk(context.items, item);
    for (int slot = 0; slot < context.channelCount && slot < kSlotCount; ++slot) {
        const ChannelHandle channel = walk.next(context.channels);
        if (context.channelTarget[slot] == 0) {
            continue;
        }
        const EnvelopeHandle envelope = envelopeOf(context.channels, channel);
        if (envelope == nullptr) {
            continue;
        }
        step(slot, envelope, walk.group, limits);
    }
}

// Whether the host marks the envelope as one that value edits leave alone. When the host does
// not answer, the envelope counts as editable.
bool isSkippedByValueEdits(const KeyingContext& context, EnvelopeHandle envelope,
                           ChannelGroupHandle group) {
    int32_t keyable = 1;
    context.envelopes->readEnvelopeProperty(envelope, group, FENNRAKE_ENVELOPE_PROPERTY_KEYABLE,
                                            &keyable);
    return keyable == 0;
}

// Adds amountAt(tk) to every key of the range and tells whether any key was changed.
template <typename Amount>
bool addToKeysInRange(const KeyingContext& context, EnvelopeHandle envelope, TimeRange range,
                      int slot, const ItemLimits& limits, Amount amountAt) {
    const HostEnvelopes* envelopes = context.envelopes;
    bool changed = false;
    double previous = 0.0;
    for (KeyHandle key = keyAtOrAfter(envelopes, envelope, range.from); key != nullptr;
         key = envelopes->keyAfter(envelope, key)) {
        double time = 0.0;
        double value = 0.0;
        envelopes->readKeyParam(envelope, key, KeyParamTime, &time);
        if (time > range.to) {
            break;
        }
        // A key not later than the one before it: the host's walk does not move on, and the
        // key (already changed once) ends the walk as where the keys run out.
        if (changed && !(time > previous)) {
            break;
        }
        previous = time;
        envelopes->readKeyParam(envelope, key, KeyParamValue, &value);
        const double updated = clampToLimits(value + amountAt(time), slot, limits);
        envelopes->writeKeyParam(envelope, key, KeyParamValue, &updated);
        changed = true;
        // A key within the tolerance of the range's end is its last one.
        if (std::fabs(time - range.to) <= kKeyTimeTolerance) {
            break;
        }
    }
    return changed;
}

// The common walk of the two sequence modes; amountFor(slot) gives the per-key amount.
template <typename AmountFor>
int32_t addToSequences(KeyingContext& context, const Selection& selection, AmountFor amountFor) {
    TimeRange source{};
    TimeRange destination{};
    computeFrameRanges(context.secondsPerFrame, source, destination);
    int32_t count = 0;
    for (size_t i = 0; i < selection.count; ++i) {
        forEachTargetSlot(context, selection[i],
                          [&](int slot, EnvelopeHandle envelope, ChannelGroupHandle group,
                              const ItemLimits& limits) {
                              if (isSkippedByValueEdits(context, envelope, group)) {
                                  return;
                              }
                              if (addToKeysInRange(context, envelope, source, slot, limits,
                                                   amountFor(slot, source))) {
                                  ++count;
                              }
                          });
    }
    return count;
}

}  // namespace

void setValueMode(KeyingContext& context, const Selection& selection) {
    const double time = targetTime(context.secondsPerFrame);
    for (size_t i = 0; i < selection.count; ++i) {
        forEachTargetSlot(
            context, selection[i],
            [&](int slot, EnvelopeHandle envelope, ChannelGroupHandle, const ItemLimits& limits) {
                const double value = clampToLimits(context.values[slot], slot, limits);
                KeyHandle key = putKey(context.envelopes, envelope, time, value, nullptr);
                applyDialogShape(context, envelope, key);
            });
    }
}

void addValueMode(KeyingContext& context, const Selection& selection) {
    for (size_t i = 0; i < selection.count; ++i) {
        forEachTargetSlot(
            context, selection[i],
            [&](int slot, EnvelopeHandle envelope, ChannelGroupHandle, const ItemLimits& limits) {
                addAtTarget(context, envelope, slot, context.values[slot], limits);
            });
    }
}

void addExtraMode(KeyingContext& context, const Selection& selection) {
    const size_t skipped = keyingSettings().includeSelf() ? 0 : 1;
    if (selection.count <= skipped) {
        return;
    }
    double multiplier = 1.0;
    for (size_t i = selection.count - skipped; i-- > 0; multiplier += 1.0) {
        forEachTargetSlot(
            context, selection[i],
            [&](int slot, EnvelopeHandle envelope, ChannelGroupHandle, const ItemLimits& limits) {
                addAtTarget(context, envelope, slot, context.values[slot] * multiplier, limits);
            });
    }
}

int32_t addSequenceMode(KeyingContext& context, const Selection& selection) {
    return addToSequences(context, selection, [&](int slot, TimeRange) {
        const double amount = context.values[slot];
        return [amount](double) { return amount; };
    });
}

int32_t addSeqExtraMode(KeyingContext& context, const Selection& selection) {
    const KeyingSettings& settings = keyingSettings();
    const int64_t frames = int64_t{settings.endFrame} - settings.startFrame;
    if (frames == 0) {
        return 0;  // a range of one frame has no slope; the dialog does not let this through
    }
    const double factor = 1.0 / (static_cast<double>(frames) * context.secondsPerFrame);
    return addToSequences(context, selection, [&](int slot, TimeRange range) {
        const double amount = context.values[slot];
        const double from = range.from;
        return [amount, from, factor](double time) { return ((time - from) * factor) * amount; };
    });
}

}  // namespace fennrake
