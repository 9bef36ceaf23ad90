// The mirror-pair lookup on a large bone rig, white-box: the indexed findMirrorPartners
// against the plain walk findMirrorPartnersByWalk, on the same scene in the same program.
#pragma once

#include <cstdint>

namespace bench {

inline constexpr int kMirrorBones = 2000;

// What one untimed, counted call of the indexed lookup showed.
struct MirrorFacts {
    bool measured = false;
    int64_t inputs = 0;
    int64_t candidates = 0;
    int64_t nameCalls = 0;             // itemName and objectAltName, all items
    int64_t mostNameCallsPerItem = 0;  // the most any one item's name was asked for
    int64_t partnersFound = 0;
    bool sameAsWalk = false;  // both lookups gave the same partners
};

const MirrorFacts& mirrorFacts();

void registerMirrorBenchmarks();

}  // namespace bench
