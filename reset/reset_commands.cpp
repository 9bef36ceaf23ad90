// The seven reset commands. Every key of a run is written at the current time read once at the
// start: a key already there keeps its shape, tension, continuity and bias and takes the new
// value; where there is none, one is added.
#include "reset/reset_commands.h"

#include <cmath>

#include "limits/limits_reader.h"
#include "module/commands.h"
#include "module/host.h"

namespace fennrake {

namespace {

constexpr int kScaleSlot = 6;
constexpr int kHeadingBank = 9;  // the rotation triple without its middle channel (pitch)
constexpr int32_t kAllAxesLocked = 7;

struct ResetServices {
    const HostEnvelopes* envelopes;
    const HostChannels* channels;
    const HostItems* items;
    const HostInterfaceState* state;
};

// Calls visit(j, channel) for the j-th channel (0, 1, 2) of the triple that starts at
// `firstSlot` in the item's channel group. A group that ends early (an item without scale
// channels in a scale reset) just gives fewer channels; the walk never restarts from the
// first channel and never hands the host a null channel.
template <typename Visit>
void forEachTripleChannel(const HostChannels* channels, ChannelGroupHandle group, int firstSlot,
                          Visit&& visit) {
    if (group == nullptr) {
        return;
    }
    ChannelHandle channel = nullptr;
    for (int s = 0; s < firstSlot; ++s) {
        channel = channels->channelAfter(group, channel);
        if (channel == nullptr) {
            return;
        }
    }
    for (int j = 0; j < 3; ++j) {
        channel = channels->channelAfter(group, channel);
        if (channel == nullptr) {
            return;
        }
        visit(j, channel);
    }
}

// Sets the value of the key at `time`, or adds one there. A time that is not a finite number
// (a broken current time from the host) names no place on the timeline: nothing is written.
void writeValueAt(const HostEnvelopes* envelopes, EnvelopeHandle envelope, double time,
                  double value) {
    if (!std::isfinite(time)) {
        return;
    }
    KeyHandle key = envelopes->keyAtTime(envelope, time);
    if (key != nullptr) {
        envelopes->writeKeyParam(envelope, key, KeyParamValue, &value);
    } else {
        envelopes->addKey(envelope, time, value);
    }
}

// A channel without an envelope is left alone.
void writeChannelValue(const ResetServices& services, ChannelHandle channel, double time,
                       double value) {
    EnvelopeHandle envelope = services.channels->envelopeOfChannel(channel);
    if (envelope != nullptr) {
        writeValueAt(services.envelopes, envelope, time, value);
    }
}

// The frame every reset shares: nothing at all is sent for an empty selection or a scale reset
// of items without scale channels; with several items, dynamic update is off while keys are
// written (restored before the final "Refresh").
template <typename ResetItem>
int32_t runReset(const ResetServices& services, const CommandRecord* record, int firstSlot,
                 ResetItem&& resetItem) {
    const Selection selection = readSelection(services.state);
    if (selection.empty()) {
        return kActivationDone;
    }
    // Judged by the first item only: the whole selection is refused.
    if (firstSlot == kScaleSlot && itemKind(selection.first()) == ItemKindNoScale) {
        return kActivationDone;
    }
    {
        const DynamicUpdatePause pause(record, services.state->dynamicUpdate, selection.count > 1);
        const double time = services.state->currentTime;
        for (size_t i = 0; i < selection.count; ++i) {
            resetItem(selection[i], time);
        }
    }
    refreshLayout(record);
    return kActivationDone;
}

int32_t transformCodeFor(int firstSlot) {
    switch (firstSlot) {
        case 0:
            return TransformPosition;
        case 3:
            return TransformRotation;
        default:
            return TransformScale;
    }
}

bool isLocked(int32_t lockMask, int j) {
    return ((lockMask >> j) & 1) != 0;
}

// A bone's rest position or rotation, rounded like limits are, into its unlocked channels.
void resetBoneToInitial(const ResetServices& services, const HostBones* bones, ItemId bone,
                        int firstSlot, double time) {
    const int32_t code = transformCodeFor(firstSlot);
    double initial[3] = {};
    bones->boneInitialVector(bone, code, initial);
    quantizeAngles(initial);
    const int32_t lockMask = services.items->itemLockedAxes(bone, code);
    if (lockMask == kAllAxesLocked) {
        return;
    }
    forEachTripleChannel(services.channels, services.items->itemChannelGroup(bone), firstSlot,
                         [&](int j, ChannelHandle channel) {
                             if (!isLocked(lockMask, j)) {
                                 writeChannelValue(services, channel, time, initial[j]);
                             }
                         });
}

// Each unlocked channel takes the value its envelope has at time 0.
void resetChannelsToInitial(const ResetServices& services, ItemId item, int firstSlot,
                            double time) {
    const int32_t lockMask = services.items->itemLockedAxes(item, transformCodeFor(firstSlot));
    if (lockMask == kAllAxesLocked) {
        return;
    }
    forEachTripleChannel(
        services.channels, services.items->itemChannelGroup(item), firstSlot,
        [&](int j, ChannelHandle channel) {
            if (isLocked(lockMask, j)) {
                return;
            }
            EnvelopeHandle envelope = services.channels->envelopeOfChannel(channel);
            if (envelope == nullptr) {
                return;
            }
            const double value = services.envelopes->envelopeValueAt(envelope, 0.0);
            writeValueAt(services.envelopes, envelope, time, value);
        });
}

ResetServices lookupResetServices(GlobalLookup globalLookup) {
    ResetServices services{};
    services.envelopes = lookupService<HostEnvelopes>(globalLookup, FENNRAKE_SERVICE_ENVELOPES);
    services.channels = lookupService<HostChannels>(globalLookup, FENNRAKE_SERVICE_CHANNELS);
    services.items = lookupService<HostItems>(globalLookup, FENNRAKE_SERVICE_ITEMS);
    services.state = lookupService<HostInterfaceState>(globalLookup, FENNRAKE_SERVICE_INTERFACE);
    return services;
}

bool complete(const ResetServices& services) {
    return services.envelopes != nullptr && services.channels != nullptr &&
           services.items != nullptr && services.state != nullptr;
}

}  // namespace

int32_t resetToNeutral(GlobalLookup globalLookup, const CommandRecord* record, int firstSlot) {
    const ResetServices services = lookupResetServices(globalLookup);
    if (!complete(services)) {
        return kActivationNoService;
    }
    const double value = firstSlot == kScaleSlot ? 1.0 : 0.0;
    // Heading and bank: pass X, Y, Z, then write H and B of the rotation triple.
    const bool headingBank = firstSlot == kHeadingBank;
    const int tripleStart = headingBank ? 3 : firstSlot;
    return runReset(services, record, firstSlot, [&](ItemId item, double time) {
        forEachTripleChannel(services.channels, services.items->itemChannelGroup(item), tripleStart,
                             [&](int j, ChannelHandle channel) {
                                 if (!(headingBank && j == 1)) {
                                     writeChannelValue(services, channel, time, value);
                                 }
                             });
    });
}

int32_t resetToInitial(GlobalLookup globalLookup, const CommandRecord* record, int firstSlot) {
    // The bone service is needed even when no bone is selected.
    const auto* bones = lookupService<HostBones>(globalLookup, FENNRAKE_SERVICE_BONES);
    const ResetServices services = lookupResetServices(globalLookup);
    if (bones == nullptr || !complete(services)) {
        return kActivationNoService;
    }
    const Selection selection = readSelection(services.state);
    // Bones take their rest pose from the bone service when a bone leads the selection (scale
    // has no rest vector). An item after it that is not a bone has no rest vector to ask for,
    // so it takes its envelopes' values at time 0 like any other item.
    const bool bonePath = !selection.empty() && itemKind(selection.first()) == ItemKindBone &&
                          firstSlot != kScaleSlot;
    return runReset(services, record, firstSlot, [&](ItemId item, double time) {
        if (bonePath && itemKind(item) == ItemKindBone) {
            resetBoneToInitial(services, bones, item, firstSlot, time);
        } else {
            resetChannelsToInitial(services, item, firstSlot, time);
        }
    });
}

int32_t activateResetPosition(int32_t, GlobalLookup globalLookup, void* commandRecord, void*) {
    return resetToNeutral(globalLookup, static_cast<const CommandRecord*>(commandRecord), 0);
}

int32_t activateResetRotation(int32_t, GlobalLookup globalLookup, void* commandRecord, void*) {
    return resetToNeutral(globalLookup, static_cast<const CommandRecord*>(commandRecord), 3);
}

int32_t activateResetScale(int32_t, GlobalLookup globalLookup, void* commandRecord, void*) {
    return resetToNeutral(globalLookup, static_cast<const CommandRecord*>(commandRecord), 6);
}

int32_t activateResetHeadingBank(int32_t, GlobalLookup globalLookup, void* commandRecord, void*) {
    return resetToNeutral(globalLookup, static_cast<const CommandRecord*>(commandRecord),
                          kHeadingBank);
}

int32_t activateResetInitialPosition(int32_t, GlobalLookup globalLookup, void* commandRecord,
                                     void*) {
    return resetToInitial(globalLookup, static_cast<const CommandRecord*>(commandRecord), 0);
}

int32_t activateResetInitialRotation(int32_t, GlobalLookup globalLookup, void* commandRecord,
                                     void*) {
    return resetToInitial(globalLookup, static_cast<const CommandRecord*>(commandRecord), 3);
}

int32_t activateResetInitialScale(int32_t, GlobalLookup globalLookup, void* commandRecord, void*) {
    return resetToInitial(globalLookup, static_cast<const CommandRecord*>(commandRecord), 6);
}

}  // namespace fennrake
