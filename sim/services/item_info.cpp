// "LW Item Info 3": walks over the items of a kind, names, limits, locked axes and channel
// groups.
//
// firstItemOfKind(kind - 1, owner) and itemAfter follow host order within one kind. Bones
// follow within their object, except after firstItemOfKind(3, 0), which walks all bones.
#include "sim/host/host_parts.h"

namespace sim {

namespace {

// The triple of transform channels a limits or lock query is about; -1 for another code.
int32_t tripleOfCode(int32_t transformCode) {
    switch (transformCode) {
        case TransformPosition:
            return Position;
        case TransformRotation:
            return Rotation;
        case TransformScale:
            return Scale;
        default:
            return -1;
    }
}

// The triple, recording a violation of `operation` for a code that names none.
int32_t checkedTriple(HostParts& parts, int32_t transformCode, const char* operation) {
    const int32_t triple = tripleOfCode(transformCode);
    if (triple < 0) {
        parts.host.recordViolation(std::string(operation) + ": transform code " +
                                   std::to_string(transformCode));
    }
    return triple;
}

ItemId firstItemOfKind(int32_t kindCode, ItemId owner) {
    HostParts* parts = enterCall();
    if (parts == nullptr)
        return 0;
    const int32_t kind = kindCode + 1;
    if (kind < 0 || kind > 15)
        return 0;  // no such kind: no item
    parts->handles.registerItems();
    if (kind == ItemKindBone && owner != 0) {
        if (parts->handles.checkedItem(owner, "firstItemOfKind") == nullptr)
            return 0;
        parts->itemInfo.walkAllBones = false;
        const Item* first = parts->handles.firstBoneOf(owner);
        return first != nullptr ? first->id : 0;
    }
    if (kind == ItemKindBone)
        parts->itemInfo.walkAllBones = true;
    const Item* first = parts->handles.firstOfKind(kind);
    return first != nullptr ? first->id : 0;
}

// Bones follow within their object, unless the walk was begun over all bones (owner 0).
ItemId itemAfter(ItemId id) {
    HostParts* parts = enterCall();
    if (parts == nullptr)
        return 0;
    const ItemHandles* record = parts->handles.checkedRecord(id, "itemAfter");
    if (record == nullptr)
        return 0;
    const bool withinOwner = record->item->kind == ItemKindBone && !parts->itemInfo.walkAllBones;
    const Item* next = withinOwner ? record->nextOfOwner : record->nextOfKind;
    return next != nullptr ? next->id : 0;
}

const char* itemName(ItemId id) {
    HostParts* parts = nullptr;
    const Item* item = enterItemCall(parts, id, "itemName", &CallCounts::names);
    if (item == nullptr || item->nullName)
        return nullptr;
    return item->name.c_str();
}

int32_t readItemLimits(ItemId id, int32_t transformCode, double* min, double* max) {
    HostParts* parts = enterCall();
    if (parts == nullptr)
        return 0;
    Item* item = parts->handles.checkedItem(id, "readItemLimits");
    const int32_t triple = checkedTriple(*parts, transformCode, "readItemLimits");
    if (item == nullptr || triple < 0) {
        // Answer harmlessly: no limit, and zeros where the module asked for values.
        for (int axis = 0; axis < 3; ++axis) {
            if (min != nullptr)
                min[axis] = 0.0;
            if (max != nullptr)
                max[axis] = 0.0;
        }
        return 0;
    }
    int32_t mask = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const AxisLimit& limit =
            item->limits[static_cast<size_t>(triple)][static_cast<size_t>(axis)];
        if (min != nullptr)
            min[axis] = limit.min;
        if (max != nullptr)
            max[axis] = limit.max;
        if (limit.enabled)
            mask |= 1 << axis;
    }
    return mask;
}

ChannelGroupHandle itemChannelGroup(ItemId id) {
    HostParts* parts = enterCall();
    if (parts == nullptr)
        return nullptr;
    ItemHandles* record = parts->handles.checkedRecord(id, "itemChannelGroup");
    if (record == nullptr)
        return nullptr;
    return reinterpret_cast<ChannelGroupHandle>(&record->group);
}

int32_t itemLockedAxes(ItemId id, int32_t transformCode) {
    HostParts* parts = enterCall();
    if (parts == nullptr)
        return 0;
    Item* item = parts->handles.checkedItem(id, "itemLockedAxes");
    const int32_t triple = checkedTriple(*parts, transformCode, "itemLockedAxes");
    if (item == nullptr || triple < 0)
        return 0;
    return item->lockMasks[static_cast<size_t>(triple)];
}

}  // namespace

ItemInfoService::ItemInfoService() {
    table.firstItemOfKind = &firstItemOfKind;
    table.itemAfter = &itemAfter;
    table.itemName = &itemName;
    table.readItemLimits = &readItemLimits;
    table.itemChannelGroup = &itemChannelGroup;
    table.itemLockedAxes = &itemLockedAxes;
}

}  // namespace sim
