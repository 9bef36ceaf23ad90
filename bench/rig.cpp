/*
 * Builds synthetic scenes whose content depends only on the shape passed in, so runs of the same
 * shape work on identical data. buildRig sets the scene's timing, then creates items one by one in
 * index order. That index decides an item's name, side, owner and whether it is selected. Each
 * item then gets the same formula-made keys and its limits.
 */
#include "bench/rig.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

// Two consecutive indices share a number: 24 gives "00012_L" after the stem, 25 gives "00012_R".
std::string pairName(const char* stem, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%05d_%c", stem, index / 2, index % 2 == 0 ? 'L' : 'R');
    return name;
}

sim::KeyData keyAt(int slot, int frame) {
    sim::KeyData key;
    key.time = frameTime(frame);
    // Slot 2 at frame 5 gets 0.05 + 0.2 = 0.25; slots from SX on start 1.0 higher.
    key.value = 0.01 * frame + 0.1 * slot + (slot >= sim::SX ? 1.0 : 0.0);
    // Shapes repeat every 11 frames, so that channels of 11 and of 111 keys hold nearly the same
    // mix (and the same host calls per key).
    switch (frame % 11) {
        case 3:
            key.shape = static_cast<int32_t>(sim::Shape::Bezier);
            key.params = {-0.01, -0.002, 0.01, 0.002};
            break;
        case 7:
            key.shape = static_cast<int32_t>(sim::Shape::Hermite);
            key.params = {0.0, 0.0, 0.3, 0.3};
            break;
        default:
            key.shape = static_cast<int32_t>(sim::Shape::Tcb);
            key.tension = 0.25;
            break;
    }
    return key;
}

void keyItem(sim::Item& item, int keysPerChannel) {
    // One buffer serves all channels, since every element is overwritten for each slot.
    std::vector<sim::KeyData> keys(static_cast<size_t>(keysPerChannel));
    for (size_t slot = 0; slot < item.channelCount(); ++slot) {
        for (int frame = 0; frame < keysPerChannel; ++frame) {
            keys[static_cast<size_t>(frame)] = keyAt(static_cast<int>(slot), frame);
        }
        item.envelope(static_cast<int>(slot)).setKeys(keys);
    }
    for (sim::AxisLimit& limit : item.limits[sim::Rotation]) {
        limit = {true, -100.0, 100.0};
    }
    item.limits[sim::Position][0] = {true, -1e6, 1e6};
}

}  // namespace

double frameTime(int32_t frame) {
    // Multiplying by the reciprocal can differ in the last bit from frame / kFrameRate, so
    // dividing here could put keys at slightly different times.
    return frame * (1.0 / kFrameRate);
}

std::string rigName(const RigShape& shape) {
    char name[48];
    if (shape.unselectedItems == 0) {
        std::snprintf(name, sizeof name, "%dx%d", shape.items, shape.keysPerChannel);
    } else {
        std::snprintf(name, sizeof name, "%dof%dx%d", shape.items,
                      shape.items + shape.unselectedItems, shape.keysPerChannel);
    }
    return name;
}

void buildRig(sim::Scene& scene, const RigShape& shape) {
    scene.frameRate = kFrameRate;
    // Frame 5 carries a key only from six keys per channel on; with two it lies past the last key.
    scene.currentTime = frameTime(kCurrentFrame);
    scene.previewFirstFrame = 0;
    scene.previewLastFrame = shape.keysPerChannel - 1;
    scene.selection.clear();
    scene.selection.reserve(static_cast<size_t>(shape.items));
    ItemId owner = 0;
    // Mirror pairs (2p, 2p + 1) are selected every `pairStride` pairs, in creation order.
    const int total = shape.items + shape.unselectedItems;
    const int selectedPairs = (shape.items + 1) / 2;
    // With 1000 of 100000 items selected, 500 pairs out of 50000 give a stride of 100. Rounding
    // down ensures that enough pairs are reached before the items run out.
    const int pairStride = selectedPairs > 0 ? std::max(1, (total / 2) / selectedPairs) : 1;
    int selected = 0;
    for (int i = 0; i < total; ++i) {
        sim::Item* item = nullptr;
        if (shape.bonesPerObject == 0) {
            item = &scene.addObject(pairName("Limb", i));
        } else {
            if (i % shape.bonesPerObject == 0) {
                // Owners come on top of `total` and are neither keyed nor selected.
                owner = scene.addObject("Body" + std::to_string(i / shape.bonesPerObject)).id;
            }
            item = &scene.addBone(owner, pairName("Bone", i));
            item->initialPosition = {0.0, 0.1 * (i % 17), 0.0};
            item->initialRotation = {0.0, 0.0, 0.01 * (i % 13)};
        }
        keyItem(*item, shape.keysPerChannel);
        // The count check ends the selection exactly at `items`; an odd number takes only the L of
        // its last pair.
        if (selected < shape.items && (i / 2) % pairStride == 0) {
            scene.selection.push_back(item->id);
            ++selected;
        }
    }
}

}  // namespace bench
