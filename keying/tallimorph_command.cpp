// Placeholder activation until the keying command lands.
#include "module/commands.h"

namespace fennrake {

int32_t activateTallimorph(int32_t, GlobalLookup, void*, void*) {
    return 0;
}

}  // namespace fennrake
