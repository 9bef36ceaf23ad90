#include "module/desktop.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
// Provided, optionally, by the program that loaded the module: writes the desktop's client
// size and returns non-zero, or returns 0 when it cannot tell. Weak, so that a loader without
// it leaves the address null instead of failing the load.
extern "C" __attribute__((weak, visibility("default"))) int32_t fennrakeHostDesktopSize(
    int32_t* width, int32_t* height);
#endif

namespace fennrake {

DesktopSize desktopClientSize() {
#if defined(_WIN32)
    RECT client{};
    if (GetClientRect(GetDesktopWindow(), &client) != 0) {
        return {static_cast<int32_t>(client.right - client.left),
                static_cast<int32_t>(client.bottom - client.top)};
    }
    return kFallbackDesktopSize;
#else
    if (fennrakeHostDesktopSize != nullptr) {
        int32_t width = 0;
        int32_t height = 0;
        if (fennrakeHostDesktopSize(&width, &height) != 0) {
            return {width, height};
        }
    }
    return kFallbackDesktopSize;
#endif
}

}  // namespace fennrake
