// Placeholder activations until the reset commands land.
#include "module/commands.h"

namespace fennrake {

int32_t activateResetPosition(int32_t, GlobalLookup, void*, void*) {
    return 0;
}
int32_t activateResetRotation(int32_t, GlobalLookup, void*, void*) {
    return 0;
}
int32_t activateResetScale(int32_t, GlobalLookup, void*, void*) {
    return 0;
}
int32_t activateResetHeadingBank(int32_t, GlobalLookup, void*, void*) {
    return 0;
}
int32_t activateResetInitialPosition(int32_t, GlobalLookup, void*, void*) {
    return 0;
}
int32_t activateResetInitialRotation(int32_t, GlobalLookup, void*, void*) {
    return 0;
}
int32_t activateResetInitialScale(int32_t, GlobalLookup, void*, void*) {
    return 0;
}

}  // namespace fennrake
