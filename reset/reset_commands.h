// The reset commands key every selected item at the current time: with neutral values (0, and
// 1 for scale) or with its initial values. They differ only in the first channel slot written.
#pragma once

#include <cstdint>

#include "module/host_contract.h"

namespace fennrake {

// firstSlot: 0 position, 3 rotation, 6 scale, or 9 for heading and bank only (pitch is left
// alone). Returns 0, or 2 when a host service is missing.
int32_t resetToNeutral(GlobalLookup globalLookup, const CommandRecord* record, int firstSlot);

// firstSlot: 0 position, 3 rotation, 6 scale. Locked axes are left alone; bones take their
// rest position and rotation from the bone service, everything else its envelopes' values at
// time 0. Returns 0, or 2 when a host service is missing.
int32_t resetToInitial(GlobalLookup globalLookup, const CommandRecord* record, int firstSlot);

}  // namespace fennrake
