// An item's motion limits read in one nine-slot form (ChannelSlot order: X, Y, Z, H, P, B,
// SX, SY, SZ), with rotations rounded by quantizeAngles.
#pragma once

#include <cstdint>

#include "module/host_contract.h"

namespace fennrake {

// Fills min[9] and max[9] (either may be null, then a scratch area takes the host's values)
// and returns the mask of slots whose limit is switched on (bit s: slot s).
using LimitsReader = uint32_t (*)(const HostItems* items, ItemId item, double* min, double* max);

// Slots 3 to 5 only (hosts below build 1447); the other slots of the arrays are left alone.
uint32_t readRotationLimits(const HostItems* items, ItemId item, double* min, double* max);
// All nine slots (build 1447 on).
uint32_t readAllLimits(const HostItems* items, ItemId item, double* min, double* max);

LimitsReader selectLimitsReader(int32_t hostBuild);

// Rounds three angles (radians) in place through single-precision degrees, enlarged by the
// factor 1 + g first. Magnitudes up to 2^-52, zeros of either sign and NaN stay unchanged.
void quantizeAngles(double* v);

}  // namespace fennrake
