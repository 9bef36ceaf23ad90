// The records Layout reads from the module file: the exported descriptor, the server table of
// the eleven commands and their shared tag list. All of it is constant data.
#include "module/commands.h"
#include "module/host_contract.h"

#if defined(_WIN32)
#define FENNRAKE_EXPORT __declspec(dllexport)
#else
#define FENNRAKE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

constexpr const char* kServerClass = "LayoutGeneric";

// The one tag list every server points to: the group the commands are listed under.
constexpr ServerTag kTags[] = {
    {"Brimvale", 0x00020000u, 0u},
    {nullptr, 0u, 0u},
};

constexpr ServerRecord kServers[] = {
    {kServerClass, "Tallimorph", fennrake::activateTallimorph, kTags},
    {kServerClass, "Reset_Position", fennrake::activateResetPosition, kTags},
    {kServerClass, "Reset_Rotation", fennrake::activateResetRotation, kTags},
    {kServerClass, "Reset_Scalling", fennrake::activateResetScale, kTags},
    {kServerClass, "Reset_Rotate(HB)", fennrake::activateResetHeadingBank, kTags},
    {kServerClass, "Reset_Init_Pos", fennrake::activateResetInitialPosition, kTags},
    {kServerClass, "Reset_Init_Rot", fennrake::activateResetInitialRotation, kTags},
    {kServerClass, "Reset_Init_Scl", fennrake::activateResetInitialScale, kTags},
    {kServerClass, "Limits_Copy", fennrake::activateLimitsCopy, kTags},
    {kServerClass, "Limits_Pair", fennrake::activateLimitsPair, kTags},
    {kServerClass, "Limits_PairFind", fennrake::activateLimitsPairFind, kTags},
    {nullptr, nullptr, nullptr, nullptr},
};

// The module needs nothing set up: startup only reports the value the host expects.
uintptr_t startup() {
    return 4;
}

void shutdown(uintptr_t) {}

}  // namespace

extern "C" FENNRAKE_EXPORT const ModuleDescriptor _mod_descrip = {
    0x04121994u, 3u, 0x300u, 0u, startup, shutdown, kServers,
};
