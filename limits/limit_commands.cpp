// Placeholder activations until the limit commands land.
#include "module/commands.h"

namespace fennrake {

int32_t activateLimitsCopy(int32_t, GlobalLookup, void*, void*) {
    return 0;
}
int32_t activateLimitsPair(int32_t, GlobalLookup, void*, void*) {
    return 0;
}
int32_t activateLimitsPairFind(int32_t, GlobalLookup, void*, void*) {
    return 0;
}

}  // namespace fennrake
