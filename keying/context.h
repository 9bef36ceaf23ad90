// The record one run of the keying command hands to its dialog and its modes.
#pragma once

#include <cstdint>

#include "limits/limits_reader.h"
#include "module/host.h"
#include "module/host_contract.h"

namespace fennrake {

// What the dialog returns, and what some modes return (-5 and 0).
enum KeyingResult : int32_t {
    KeyingOutOfMemory = -5,      // memory for a working list is not available
    KeyingSameFrames = -4,       // a range mode has equal first and last frames
    KeyingFrameOutOfRange = -3,  // a frame, or a frame plus the shift, lies outside +-32767
    KeyingTwoItemsNeeded = -2,   // the mode needs at least two selected items
    KeyingNoTarget = -1,         // no channel is a target
    KeyingCancelled = 0,         // the user cancelled; from the sequence modes: no valid key
    KeyingAccepted = 1,          // confirmed, and the choices passed every check
    KeyingNoService = 2,         // the dialog's services or panel are missing
};

inline constexpr int kSlotCount = 9;
inline constexpr int32_t kFrameLimit = 32767;  // frames the user can enter: -32767 to 32767
// Key times within this many seconds count as the same where a tolerance is named: 2^-23 s,
// well below a frame at any rate a host offers, and above the rounding of frame x 1/rate.
inline constexpr double kKeyTimeTolerance = 1.1920928955078125e-7;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

struct KeyingContext {
    double values[kSlotCount];  // X Y Z H P B SX SY SZ: scene units, radians, factors
    double tcb[3];              // tension, continuity, bias for keys written as TCB
    double frameRate;           // frames per second
    double secondsPerFrame;     // 1 / frameRate
    const HostMessages* messages;
    const HostEnvelopes* envelopes;
    const HostChannels* channels;
    const HostItems* items;
    const HostInterfaceState* interfaceState;
    const HostObjects* objects;
    LimitsReader getLimits;
    int32_t channelTarget[kSlotCount];   // non-zero: the slot is a target
    int32_t channelReverse[kSlotCount];  // non-zero: the slot's value is applied negated
    int32_t keyShape;                    // shape code for written keys, 6 = leave the shape alone
    int32_t channelCount;                // 9, or 6 when the first selected item has kind 3
    int32_t selectedCount;
    int32_t hostBuild;
    // The selection as it was read once, list and count together, when the run began. The
    // dialog and the mode work on it alone: a host may hand out a new list (shorter, empty or
    // null) in the record while the command runs, and an old count must never index it.
    Selection selection;
    // Set by a confirmed dialog whose mode popup named no mode: no mode runs.
    bool noModeChosen;
};

// What preparing a run's context found.
enum class KeyingPreparation {
    Ready,            // services, scene figures, counts and current values are filled
    NoService,        // a service the command needs is missing
    NothingSelected,  // services, frame rate and counts are filled; there is nothing to key
};

// Fills the context as the keying command does before its dialog: the services in the host's
// lookup order, frame rate and seconds per frame, host build and its limits reader, the
// selection (read once: its list and count), the channel count from the first selected item (6 for
// kind 3, else 9), keyShape "leave alone", and the current values of the last selected item.
KeyingPreparation prepareKeyingContext(GlobalLookup globalLookup, KeyingContext& context);

// Fills values from the item's channels at the current time. Slots the item's channel group
// does not yield take their neutral value (0, and 1 for scale); with channelCount 6 the scale
// slots are 1.0.
void loadCurrentValues(KeyingContext& context, ItemId item);

// Runs the mode chosen in the settings on the selection and shows its failure or empty result
// as the command does after a confirmed dialog. Returns the mode's result.
int32_t runKeyingMode(KeyingContext& context, const Selection& selection);

}  // namespace fennrake
