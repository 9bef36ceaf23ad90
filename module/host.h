// The small layer through which every command reaches the host: service lookup by name, the
// selection, the host build number and the two Layout commands every editing command ends with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/host_contract.h"

namespace fennrake {

// Activation results, the only two an activation function returns.
inline constexpr int32_t kActivationDone = 0;
inline constexpr int32_t kActivationNoService = 2;

// Looks up a service table by name; null when the host does not offer it (or gave no lookup).
template <typename Table>
const Table* lookupService(GlobalLookup globalLookup, const char* name) {
    if (globalLookup == nullptr) {
        return nullptr;
    }
    return static_cast<const Table*>(globalLookup(name, 0));
}

// The host's build number: (productInfo >> 4) & 0xFFF of "Product Info" (0 when absent).
int32_t hostBuild(GlobalLookup globalLookup);

// Build gates.
inline constexpr int32_t kBuildAllLimits = 1447;      // from here all nine limit slots are read
inline constexpr int32_t kBuildUtf8Messages = 1540;   // from here messages are UTF-8
inline constexpr int32_t kBuildLastUtf8Menus = 2518;  // menus are UTF-8 from 1540 to this build

// The selection as the host keeps it: a list of ItemIds ended by 0.
struct Selection {
    const ItemId* items = nullptr;
    size_t count = 0;

    bool empty() const { return count == 0; }
    ItemId first() const { return items[0]; }
    ItemId last() const { return items[count - 1]; }
    ItemId operator[](size_t i) const { return items[i]; }
};

// Reads the current selection; an absent list counts as empty.
Selection readSelection(const HostInterfaceState* state);

// The kind of an item: bits 28 to 31 of its low 32 bits.
inline int32_t itemKind(ItemId item) {
    return static_cast<int32_t>((static_cast<uint64_t>(item) & 0xFFFFFFFFu) >> 28);
}

// The owner object of a bone.
inline ItemId boneOwner(ItemId bone) {
    return static_cast<ItemId>(FENNRAKE_OBJECT_ID_BASE | (static_cast<uint64_t>(bone) & 0xFFFFu));
}

// Sends one Layout command as text. A missing record or function sends nothing.
void runCommand(const CommandRecord* record, const char* text);

// Sends "Refresh".
void refreshLayout(const CommandRecord* record);

// Sends "DynamicUpdate n" (n written in decimal).
void setDynamicUpdate(const CommandRecord* record, int32_t n);

// Switches dynamic update off for an edit and restores the saved setting when it ends.
class DynamicUpdatePause {
  public:
    // Pauses only when `pause` is true and the saved setting is non-zero.
    DynamicUpdatePause(const CommandRecord* record, int32_t saved, bool pause);
    ~DynamicUpdatePause();
    DynamicUpdatePause(const DynamicUpdatePause&) = delete;
    DynamicUpdatePause& operator=(const DynamicUpdatePause&) = delete;

  private:
    const CommandRecord* record_;
    int32_t saved_;
    bool active_;
};

}  // namespace fennrake
