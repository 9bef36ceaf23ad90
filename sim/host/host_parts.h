// What a Host is made of: its services (sim/services/), the registries they share, and the
// current host that the module's calls reach.
#pragma once

#include "sim/host.h"
#include "sim/host/command_log.h"
#include "sim/host/handle_registry.h"
#include "sim/host/selection_list.h"
#include "sim/host/service_registry.h"
#include "sim/services/services.h"

namespace sim {

struct HostParts {
    explicit HostParts(Host& owner);

    // Copies the scene's state into the records the module reads; the selection list is
    // updated in place when the selection changed.
    void refreshState(SelectionCheck check = SelectionCheck::Whole);

    Host& host;
    Scene& scene;
    ServiceRegistry services;
    HandleRegistry handles;
    SelectionList selection;
    CommandLog commandLog;
    ChangeJournal* journal = nullptr;  // notes first writes when set (Host::keepChangesIn)

    MessageService messages;
    ItemInfoService itemInfo;
    ChannelInfoService channelInfo;
    EnvelopeService envelopes;
    ObjectInfoService objectInfo;
    BoneInfoService boneInfo;
    InterfaceInfoService interfaceInfo;
    SceneInfoService sceneInfo;
};

// The parts of the host that is current (see Host::makeCurrent), or null.
HostParts* currentHostParts();
void setCurrentHostParts(HostParts* parts);

// What every entry point of a service begins with: the current host's parts, with the call
// counted in calls.total (and in `counter` when given); null when no host is current (the
// entry point then answers 0).
HostParts* enterCall(uint64_t CallCounts::*counter = nullptr);

// The same, and the item with this id (null, with a violation of `operation`, for a null or
// unknown id).
Item* enterItemCall(HostParts*& parts, ItemId id, const char* operation,
                    uint64_t CallCounts::*counter = nullptr);

}  // namespace sim
