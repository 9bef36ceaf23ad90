// Production-like rigs for the benchmarks: many items with nine keyed channels, mirror-named
// in left/right pairs, with motion limits switched on.
#pragma once

#include <cstdint>
#include <string>

#include "sim/scene.h"

namespace bench {

inline constexpr double kFrameRate = 30.0;
// The frame the scene's current time stands on (a keyed frame of every channel).
inline constexpr int32_t kCurrentFrame = 5;

struct RigShape {
    int items = 100;          // items the rig is made of, all selected in creation order
    int keysPerChannel = 11;  // keys at frames 0 .. keysPerChannel - 1 of every channel
    // 0: the items are objects. Otherwise they are bones, this many under each object (the
    // host numbers at most 4095 bones per object).
    int bonesPerObject = 0;
    // Items of the same make left unselected: a bigger scene around the same selection. The
    // selected mirror pairs are then spread evenly over the whole scene, so that a selection of
    // any size touches the scene's memory the same way and only the work changes.
    int unselectedItems = 0;
};

// Fills an empty scene with the rig and selects `items` of them. Names come in mirror pairs
// "Limb00012_L", "Limb00012_R" (bones "Bone00012_L", ...) in creation order, so the selection
// reads L, R, L, R, ... and every item has its partner. Keys: TCB with a little tension, one
// in eleven a Bezier and one in eleven a Hermite key with curve parameters.
// Limits: H, P and B limited to +-100 radians and X to +-1e6 (on, wide enough to leave every
// value as it is, so the modes' clamping runs without changing the animation).
void buildRig(sim::Scene& scene, const RigShape& shape);

// "1000x111": items x keys per channel, the size part of a case name ("1000of10000x11" with
// unselected items).
std::string rigName(const RigShape& shape);

// The time of a whole frame as the keying command computes it: frame x (1 / rate).
double frameTime(int32_t frame);

}  // namespace bench
