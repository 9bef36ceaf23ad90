#include "keying/settings.h"

namespace fennrake {

namespace {
// The only state of the module that outlives a command: initialised from constant data when
// the module is loaded, so startup has nothing to do.
KeyingSettings settings = kInitialKeyingSettings;
}  // namespace

KeyingSettings& keyingSettings() {
    return settings;
}

bool isRangeMode(int32_t mode) {
    return mode == 2 || mode == 4 || mode == 7 || mode == 8 || mode == 10 || mode == 11;
}

bool isSequenceCopyMode(int32_t mode) {
    return mode == 2 || mode == 4 || mode == 10 || mode == 11;
}

bool isValueMode(int32_t mode) {
    return mode == 0 || mode == 5 || mode == 6 || mode == 7 || mode == 8;
}

uint32_t packKeyingFlags(int32_t mode, bool includeSelf, bool applyLimits, int32_t pairNaming,
                         const int32_t* targets, const int32_t* reverses, int channelCount) {
    uint32_t flags = static_cast<uint32_t>(mode) & kFlagModeMask;
    flags |= includeSelf ? kFlagIncludeSelf : 0u;
    flags |= applyLimits ? kFlagApplyLimits : 0u;
    flags |= (static_cast<uint32_t>(pairNaming) << kFlagNamingShift) & kFlagNamingMask;
    for (int s = 0; s < channelCount && s < 9; ++s) {
        flags |= (targets[s] != 0 ? 1u : 0u) << (kFlagTargetShift + s);
        flags |= (reverses[s] != 0 ? 1u : 0u) << (kFlagReverseShift + s);
    }
    return flags;
}

int32_t keyShapeForInterpolation(int32_t interpolation) {
    static constexpr int32_t kShapes[] = {6, 0, 1, 5, 3, 4};
    return interpolation >= 0 && interpolation < 6 ? kShapes[interpolation] : 6;
}

}  // namespace fennrake
