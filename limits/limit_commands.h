// The limit commands copy motion limits between items by sending Layout commands: each target
// is selected in turn, its limits are set and switched to the source's state, and the
// selection found at the start is restored at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "limits/limits_reader.h"
#include "module/host_contract.h"

namespace fennrake {

// 180 / pi as a double: limit commands give rotations in degrees.
inline constexpr double kDegreesPerRadian = 57.29577951308232;

// One source's limits, ready to send: ChannelSlot order, rotations in degrees.
struct MirroredLimits {
    double min[9];
    double max[9];
    uint32_t mask;  // bit s: the source's limit of slot s is on
};

// What one run of a limit command works with: the reader chosen by the host build and the
// slot range it covers (inclusive ends).
struct LimitsRun {
    const CommandRecord* record;
    const HostItems* items;
    LimitsReader reader;
    int firstSlot;
    int lastSlot;
};

// The run for a host build: all nine slots from build 1447 on, rotation slots only below.
LimitsRun limitsRunFor(const CommandRecord* record, const HostItems* items, int32_t hostBuild);

// The low 32 bits of an item as exactly eight upper-case hex digits; `out` holds 9 bytes.
void formatItemHex(ItemId item, char* out);

// Selects `target` and gives it, slot by slot, the values min[s] to max[s] and the on/off state
// of bit s of sourceMask, whatever its own state was.
void writeLimitsTo(const LimitsRun& run, ItemId target, const double* min, const double* max,
                   uint32_t sourceMask);

// Selects list[n - 1] alone, then adds list[n - 2] down to list[0].
void restoreSelection(const CommandRecord* record, const ItemId* list, size_t n);

// For each i whose partner is not 0, gives partners[i] the limits of sources[i] mirrored across
// the plane X = 0. Every source is read before anything is sent. Sends nothing when memory for
// the records runs out.
void sendMirroredLimits(GlobalLookup globalLookup, const CommandRecord* record,
                        const HostItems* items, const ItemId* sources, const ItemId* partners,
                        size_t count);

}  // namespace fennrake
