// "LW Bone Info 3": a bone's initial position (code 1) or rotation (code 5).
#include "sim/host/host_parts.h"

namespace sim {

namespace {

// Zeros for anything but a bone; another transform code or a null vector is misuse.
void boneInitialVector(ItemId id, int32_t transformCode, double* v) {
    HostParts* parts = enterCall();
    if (parts == nullptr)
        return;
    if (v == nullptr) {
        parts->host.recordViolation("boneInitialVector: null vector");
        return;
    }
    v[0] = v[1] = v[2] = 0.0;
    Item* item = parts->handles.checkedItem(id, "boneInitialVector");
    if (transformCode != TransformPosition && transformCode != TransformRotation) {
        parts->host.recordViolation("boneInitialVector: transform code " +
                                    std::to_string(transformCode));
        return;
    }
    if (item == nullptr || item->kind != ItemKindBone)
        return;
    const std::array<double, 3>& source =
        transformCode == TransformPosition ? item->initialPosition : item->initialRotation;
    for (size_t axis = 0; axis < 3; ++axis)
        v[axis] = source[axis];
}

}  // namespace

BoneInfoService::BoneInfoService() {
    table.boneInitialVector = &boneInitialVector;
}

}  // namespace sim
