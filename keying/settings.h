// The choices of the keying dialog that outlive one run of the command. One instance for the
// whole module, initialised from the module's data when it is loaded, never written to disk.
// The dialog is its only writer, on confirmation; the command flow, the keying modes and the
// "Limits_PairFind" command read it.
#pragma once

#include <cstdint>

namespace fennrake {

enum class KeyingMode : int32_t {
    SetValue = 0,               // "1: Set Value"
    Copy = 1,                   // "2: Copy"
    CopySequence = 2,           // "3: Copy Sequence"
    CopyPair = 3,               // "4: Copy Pair"
    CopyPairSequence = 4,       // "5: Copy Pair Sequence"
    AddValue = 5,               // "6: Add Value"
    AddExtra = 6,               // "7: Add Extra"
    AddSequence = 7,            // "8: Add Sequence"
    AddSeqExtra = 8,            // "9: Add Seq Extra"
    CopyFindPair = 9,           // "0: Copy FindPair"
    CopyFindPairSequence = 10,  // "-:Copy FindPair Sequence"
    CopySequenceOwn = 11,       // "^:Copy Sequence Own"
};

inline constexpr int32_t kKeyingModeCount = 12;

// Modes that key one frame: 0, 1, 3, 5, 6, 9. Range modes use endFrame: 2, 4, 7, 8, 10, 11.
bool isRangeMode(int32_t mode);
// Range modes that also move keys by frameShift: 2, 4, 10, 11.
bool isSequenceCopyMode(int32_t mode);
// Modes that key the values entered in the dialog: 0, 5, 6, 7, 8.
bool isValueMode(int32_t mode);

// Bit layout of KeyingSettings::flags:
//   0-3 mode, 4 includeSelf, 5 applyLimits, 6-7 zero, 8-16 target toggle of slot s at 8 + s,
//   17-25 reverse toggle of slot s at 17 + s, 26-27 zero, 28-30 pairNaming, 31 zero.
inline constexpr uint32_t kFlagModeMask = 0xFu;
inline constexpr uint32_t kFlagIncludeSelf = 1u << 4;
inline constexpr uint32_t kFlagApplyLimits = 1u << 5;
inline constexpr int kFlagTargetShift = 8;
inline constexpr int kFlagReverseShift = 17;
inline constexpr int kFlagNamingShift = 28;
inline constexpr uint32_t kFlagNamingMask = 0x7u << kFlagNamingShift;

struct KeyingSettings {
    int32_t startFrame;     // single-frame modes key here; first frame of a range
    int32_t endFrame;       // last frame of a range (inclusive)
    int32_t frameShift;     // frames added to copied key times in the sequence copy modes
    uint32_t flags;         // packed choices, see the bit layout above
    int32_t interpolation;  // "Curve" popup index 0 to 5

    int32_t mode() const { return static_cast<int32_t>(flags & kFlagModeMask); }
    bool includeSelf() const { return (flags & kFlagIncludeSelf) != 0; }
    bool applyLimits() const { return (flags & kFlagApplyLimits) != 0; }
    int32_t pairNaming() const {
        return static_cast<int32_t>((flags & kFlagNamingMask) >> kFlagNamingShift);
    }
    bool target(int slot) const { return (flags >> (kFlagTargetShift + slot)) & 1u; }
    bool reverse(int slot) const { return (flags >> (kFlagReverseShift + slot)) & 1u; }
};

// The initial values: frames 0, 1, shift 0; mode "1: Set Value", includeSelf off, applyLimits
// on, no toggles, naming "str_L:R"; interpolation "Default".
inline constexpr KeyingSettings kInitialKeyingSettings = {0, 1, 0, 0x20u, 0};

// The module's one instance. It lives as long as the host keeps the module loaded.
KeyingSettings& keyingSettings();

// Builds the flags word from its parts; toggles of slots at or above channelCount become 0.
uint32_t packKeyingFlags(int32_t mode, bool includeSelf, bool applyLimits, int32_t pairNaming,
                         const int32_t* targets, const int32_t* reverses, int channelCount);

// The key shape code the modes write for an interpolation index: 6 (leave the shape alone),
// 0 TCB, 1 Hermite, 5 Bezier, 3 Linear, 4 Stepped.
int32_t keyShapeForInterpolation(int32_t interpolation);

}  // namespace fennrake
