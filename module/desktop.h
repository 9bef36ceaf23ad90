// The platform layer: the size of the desktop the dialog is centred on.
#pragma once

#include <cstdint>

namespace fennrake {

struct DesktopSize {
    int32_t width;
    int32_t height;
};

// Used when the platform cannot tell.
inline constexpr DesktopSize kFallbackDesktopSize = {1920, 1080};

// On Windows the client rectangle of the desktop window. Elsewhere the loading program may
// answer through fennrakeHostDesktopSize (the substitute host does); without it, 1920 x 1080.
DesktopSize desktopClientSize();

}  // namespace fennrake
