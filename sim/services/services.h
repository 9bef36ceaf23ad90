// The host's services, one room each: the table (or record) a service hands the module, and
// the state that belongs to that service alone. Each is filled in its own file below
// sim/services/, named for the service; Host composes them (sim/host.cpp) and its lookup hands
// them out by name (sim/host/service_registry.h).
//
// The entry points reach the current host through currentHostParts() (sim/host/host_parts.h).
#pragma once

#include <cstdint>
#include <vector>

#include "module/host_contract.h"
#include "sim/host.h"

namespace sim {

class SelectionList;

// "Info Messages 2" (messages.cpp): notices, errors and warnings, recorded as shown.
struct MessageService {
    MessageService();
    HostMessages table{};
    std::vector<Message> shown;
};

// "LW Item Info 3" (item_info.cpp): item walks, names, limits, locks, channel groups.
struct ItemInfoService {
    ItemInfoService();
    HostItems table{};
    // The last bone walk began with owner 0 (all bones) rather than with one object.
    bool walkAllBones = false;
};

// "Channel Info 2" (channel_info.cpp): channels of a group, their values and envelopes.
struct ChannelInfoService {
    ChannelInfoService();
    HostChannels table{};
};

// "Animation Envelopes" (envelopes.cpp): keys and their parameters, envelope values.
struct EnvelopeService {
    EnvelopeService();
    HostEnvelopes table{};
};

// "LW Object Info 4" (object_info.cpp): alternate names and the name selector.
struct ObjectInfoService {
    ObjectInfoService();
    HostObjects table{};
};

// "LW Bone Info 3" (bone_info.cpp): initial position and rotation of bones.
struct BoneInfoService {
    BoneInfoService();
    HostBones table{};
};

// "LW Interface Info 3" (interface_info.cpp): time, selection, preview range, dynamic update.
struct InterfaceInfoService {
    HostInterfaceState record{};
    void refresh(const Scene& scene, const SelectionList& selection);
};

// "LW Scene Info 3" (scene_info.cpp): the frame rate.
struct SceneInfoService {
    HostSceneState record{};
    void refresh(const Scene& scene);
};

// "Product Info" (product_info.cpp): not a table but a number, answered in place of a pointer.
void* productInfo(const Scene& scene);

}  // namespace sim
