// "Channel Info 2": the channels of an item's group in slot order, their values and their
// envelopes.
#include "sim/host/host_parts.h"

namespace sim {

namespace {

Handle* channelHandle(HostParts& parts, ChannelHandle handle, const char* operation) {
    return parts.handles.checked(handle, Handle::Kind::Channel, operation, "channel handle");
}

// An entry point's start: the current host's parts (the call counted) and the checked channel.
Handle* enterChannelCall(HostParts*& parts, ChannelHandle handle, const char* operation,
                         uint64_t CallCounts::*counter = nullptr) {
    // Passes parts back even when the channel check fails; it is null only when there is no
    // current host. A null result tells the caller to return its neutral value.
    parts = enterCall(counter);
    return parts != nullptr ? channelHandle(*parts, handle, operation) : nullptr;
}

// Steps through a group: a null after gives slot 0, a channel gives the slot behind it, and null
// marks the end as well as a refused handle.
ChannelHandle channelAfter(ChannelGroupHandle groupHandle, ChannelHandle after) {
    HostParts* parts = enterCall();
    if (parts == nullptr)
        return nullptr;
    Handle* group =
        parts->handles.checked(groupHandle, Handle::Kind::Group, "channelAfter", "channel group");
    if (group == nullptr)
        return nullptr;
    Item& item = *group->item();
    int32_t nextSlot = 0;
    if (after != nullptr) {
        Handle* channel = channelHandle(*parts, after, "channelAfter");
        if (channel == nullptr)
            return nullptr;
        // Slot numbers mean something only within one item, so a channel of another item is
        // recorded as misuse instead of being used as a position.
        if (channel->item() != &item) {
            parts->host.recordViolation("channelAfter: channel of another item's group");
            return nullptr;
        }
        nextSlot = channel->slot + 1;
    }
    int32_t length = static_cast<int32_t>(item.channelCount());
    // groupLength can shorten the group but not extend it: with 9 channels, 4 ends the walk after
    // slot 3, 20 still ends it after slot 8, and a negative value changes nothing.
    if (item.groupLength >= 0 && item.groupLength < length)
        length = item.groupLength;
    if (nextSlot >= length)
        return nullptr;
    // The handle given out is the address of the owner's entry for that slot, so the entry must
    // stay in place while callers hold it.
    return reinterpret_cast<ChannelHandle>(&group->owner->channels[static_cast<size_t>(nextSlot)]);
}

// Counted as an evaluation even if the handle is then refused and 0.0 returned.
double channelValueAt(ChannelHandle handle, double time) {
    HostParts* parts = nullptr;
    const Handle* channel =
        enterChannelCall(parts, handle, "channelValueAt", &CallCounts::evaluations);
    if (channel == nullptr)
        return 0.0;
    return channel->item()->envelope(channel->slot).evaluate(time);
}

EnvelopeHandle envelopeOfChannel(ChannelHandle handle) {
    HostParts* parts = nullptr;
    const Handle* channel = enterChannelCall(parts, handle, "envelopeOfChannel");
    if (channel == nullptr)
        return nullptr;
    const auto slot = static_cast<size_t>(channel->slot);
    // A channel marked this way yields null without a recorded violation, because the handle
    // itself was valid.
    if (channel->item()->channels[slot].nullEnvelope)
        return nullptr;
    return reinterpret_cast<EnvelopeHandle>(&channel->owner->envelopes[slot]);
}

}  // namespace

ChannelInfoService::ChannelInfoService() {
    table.channelAfter = &channelAfter;
    table.channelValueAt = &channelValueAt;
    table.envelopeOfChannel = &envelopeOfChannel;
}

}  // namespace sim
