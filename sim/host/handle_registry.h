// The handle registry: the channel group, channel and envelope handles the host gives the
// module, and the item records behind item ids.
//
// Every handle is a small host-owned record naming an item and a slot, one address per item,
// slot and kind, so that a handle of the wrong kind or of an item no longer in the scene is
// recognised as foreign. The records are made in blocks that never move and live as long as
// the host: a new handle never takes the address of one the module may still hold.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "module/host_contract.h"
#include "sim/scene.h"

namespace sim {

class Host;
struct ItemHandles;

// One handle the module holds. Sixteen bytes, so that an item's nineteen handles take few
// cache lines.
struct Handle {
    enum class Kind : int32_t { Group, Channel, Envelope };
    Kind kind;
    int32_t slot;        // the channel slot; -1 for the group
    ItemHandles* owner;  // the record the handle is part of, which names the item

    Item* item() const;
};

// An item's handles, and its place in the host's order of items.
struct ItemHandles {
    Item* item = nullptr;
    // The next item of the same kind, and for bones the next bone of the same object.
    Item* nextOfKind = nullptr;
    Item* nextOfOwner = nullptr;
    Handle group;
    std::array<Handle, 9> channels;
    std::array<Handle, 9> envelopes;
};

// "0x" and the value in hexadecimal, as violations name handles and ids.
std::string hexOf(uintptr_t value);

class HandleRegistry {
  public:
    explicit HandleRegistry(Host& host);

    // Gives every item of the scene its handles. Items added since the last call get theirs
    // now; when items were removed or replaced, all handles are made anew (handles given out
    // before become foreign). Finding that nothing changed costs O(1).
    void registerItems();

    // The record of the item with this id, or null when the scene has no such item.
    ItemHandles* record(ItemId id);
    Item* item(ItemId id);
    // The same, recording a violation of `operation` for a null or unknown id.
    ItemHandles* checkedRecord(ItemId id, const char* operation);
    Item* checkedItem(ItemId id, const char* operation);

    // The handle of the current registration at this address, or null (no checks).
    Handle* find(const void* address);
    // The handle, when it is one of this kind of an existing channel; otherwise records a
    // violation of `operation` naming `what` ("channel handle", ...) and gives null.
    Handle* checked(const void* address, Handle::Kind kind, const char* operation,
                    const char* what);

    // The first registered item of a kind (0 to 15), and the first bone of an object.
    Item* firstOfKind(int32_t kind);
    Item* firstBoneOf(ItemId owner);

  private:
    struct Block {
        std::vector<ItemHandles> records;
    };
    ItemHandles& newRecord(size_t wanted);
    void linkInOrder(Item& item, ItemHandles& h);

    Host& host_;
    std::vector<std::unique_ptr<Block>> blocks_;
    // The live blocks (those of the current registration) by their start address.
    std::map<uintptr_t, Block*> liveBlocks_;
    Block* openBlock_ = nullptr;  // the live block new records go to; null: make one
    std::unordered_map<ItemId, ItemHandles*> recordsById_;
    std::unordered_map<const Item*, ItemHandles*> recordsByItem_;
    size_t registeredItems_ = 0;
    uint64_t registeredAdditions_ = 0;
    const Item* firstRegistered_ = nullptr;
    // First and last registered item of each kind (kinds 0 to 15), and bones per owner.
    std::array<Item*, 16> firstOfKind_{};
    std::array<ItemHandles*, 16> lastOfKind_{};
    std::unordered_map<ItemId, Item*> firstBoneOf_;
    std::unordered_map<ItemId, ItemHandles*> lastBoneOf_;
};

}  // namespace sim
