// "LW Object Info 4": an object's alternate name and its name selector.
#include "sim/host/host_parts.h"

namespace sim {

namespace {

const char* objectAltName(ItemId id) {
    HostParts* parts = nullptr;
    const Item* item = enterItemCall(parts, id, "objectAltName", &CallCounts::names);
    if (item == nullptr || !item->altName)
        return nullptr;
    return item->altName->c_str();
}

// 0 means names are compared by their alternate names.
int32_t objectNameSelector(ItemId id) {
    HostParts* parts = nullptr;
    const Item* item = enterItemCall(parts, id, "objectNameSelector");
    return item != nullptr ? item->nameSelector : 0;
}

}  // namespace

ObjectInfoService::ObjectInfoService() {
    table = {&objectAltName, &objectNameSelector};
}

}  // namespace sim
