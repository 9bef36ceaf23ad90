// The handle registry: handle records of the scene's items, found again by address.
#include "sim/host/handle_registry.h"

#include <algorithm>
#include <charconv>

#include "sim/host.h"

namespace sim {

namespace {

// Records come in blocks of reserved room (never reallocated), from kFirstBlockRecords
// doubling up to kMaxBlockRecords, so that a small scene takes little and a big one few blocks.
constexpr size_t kFirstBlockRecords = 16;
constexpr size_t kMaxBlockRecords = 4096;

// The handle of a record that lies exactly at `address`, or null.
Handle* handleAt(ItemHandles& h, uintptr_t address) {
    const auto offsetIn = [address](const Handle* first, size_t count) -> Handle* {
        const auto start = reinterpret_cast<uintptr_t>(first);
        if (address < start || address >= start + count * sizeof(Handle) ||
            (address - start) % sizeof(Handle) != 0) {
            return nullptr;
        }
        return const_cast<Handle*>(first) + (address - start) / sizeof(Handle);
    };
    if (Handle* group = offsetIn(&h.group, 1))
        return group;
    if (Handle* channel = offsetIn(h.channels.data(), h.channels.size()))
        return channel;
    return offsetIn(h.envelopes.data(), h.envelopes.size());
}

}  // namespace

Item* Handle::item() const {
    return owner->item;
}

std::string hexOf(uintptr_t value) {
    char buffer[2 + 16 + 1];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
    return "0x" + std::string(buffer, end);
}

HandleRegistry::HandleRegistry(Host& host) : host_(host) {}

void HandleRegistry::registerItems() {
    ItemList& items = host_.scene().items();
    const uint64_t additions = host_.scene().additions();
    const uint64_t added = additions - registeredAdditions_;
    const bool onlyAppended = items.size() >= registeredItems_ &&
                              items.size() - registeredItems_ == added &&
                              (registeredItems_ == 0 || &items.front() == firstRegistered_);
    if (onlyAppended && added == 0)
        return;
    if (!onlyAppended) {
        // The old records stay allocated (only forgotten), so that a new handle never takes
        // the address of one the module may still hold.
        liveBlocks_.clear();
        openBlock_ = nullptr;
        recordsById_.clear();
        recordsByItem_.clear();
        firstOfKind_ = {};
        lastOfKind_ = {};
        firstBoneOf_.clear();
        lastBoneOf_.clear();
        registeredItems_ = 0;
    }
    recordsById_.reserve(items.size());
    recordsByItem_.reserve(items.size());
    for (size_t i = registeredItems_; i < items.size(); ++i) {
        Item& item = items[i];
        ItemHandles& h = newRecord(items.size() - i);
        h.item = &item;
        h.group = {Handle::Kind::Group, -1, &h};
        for (size_t slot = 0; slot < 9; ++slot) {
            const auto n = static_cast<int32_t>(slot);
            h.channels[slot] = {Handle::Kind::Channel, n, &h};
            h.envelopes[slot] = {Handle::Kind::Envelope, n, &h};
        }
        recordsById_.emplace(item.id, &h);  // the first of equal ids wins, as in find
        recordsByItem_[&item] = &h;
        linkInOrder(item, h);
    }
    registeredItems_ = items.size();
    registeredAdditions_ = additions;
    firstRegistered_ = items.empty() ? nullptr : &items.front();
}

// A fresh record in the open block, or in a new block with room for `wanted` records (within
// the block sizes) when the open one is full.
ItemHandles& HandleRegistry::newRecord(size_t wanted) {
    Block* block = openBlock_;
    if (block == nullptr || block->records.size() == block->records.capacity()) {
        const size_t previous = block != nullptr ? block->records.capacity() : 0;
        const size_t room =
            std::clamp(std::max(wanted, 2 * previous), kFirstBlockRecords, kMaxBlockRecords);
        block = blocks_.emplace_back(std::make_unique<Block>()).get();
        block->records.reserve(room);
        liveBlocks_.emplace(reinterpret_cast<uintptr_t>(block->records.data()), block);
        openBlock_ = block;
    }
    return block->records.emplace_back();  // within the reserved room: nothing moves
}

void HandleRegistry::linkInOrder(Item& item, ItemHandles& h) {
    const auto kind = static_cast<size_t>(item.kind) & 15u;
    if (lastOfKind_[kind] != nullptr) {
        lastOfKind_[kind]->nextOfKind = &item;
    } else {
        firstOfKind_[kind] = &item;
    }
    lastOfKind_[kind] = &h;
    if (item.kind != ItemKindBone)
        return;
    auto last = lastBoneOf_.find(item.owner);
    if (last != lastBoneOf_.end()) {
        last->second->nextOfOwner = &item;
        last->second = &h;
    } else {
        firstBoneOf_[item.owner] = &item;
        lastBoneOf_[item.owner] = &h;
    }
}

ItemHandles* HandleRegistry::record(ItemId id) {
    registerItems();
    auto it = recordsById_.find(id);
    if (it != recordsById_.end() && it->second->item->id == id)
        return it->second;
    // An id may have been edited after its item was registered (the item keeps its handles):
    // look for it in the scene itself. Every item of the scene is registered.
    Item* found = host_.scene().find(id);
    if (found == nullptr)
        return nullptr;
    ItemHandles* h = recordsByItem_.at(found);
    recordsById_[id] = h;
    return h;
}

Item* HandleRegistry::item(ItemId id) {
    ItemHandles* h = record(id);
    return h != nullptr ? h->item : nullptr;
}

ItemHandles* HandleRegistry::checkedRecord(ItemId id, const char* operation) {
    if (id == 0) {
        host_.recordViolation(std::string(operation) + ": null item");
        return nullptr;
    }
    ItemHandles* found = record(id);
    if (found == nullptr)
        host_.recordViolation(std::string(operation) + ": unknown item " + hexOf(id));
    return found;
}

Item* HandleRegistry::checkedItem(ItemId id, const char* operation) {
    ItemHandles* h = checkedRecord(id, operation);
    return h != nullptr ? h->item : nullptr;
}

Handle* HandleRegistry::find(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    auto it = liveBlocks_.upper_bound(at);
    if (it == liveBlocks_.begin())
        return nullptr;
    --it;
    std::vector<ItemHandles>& records = it->second->records;
    const size_t index = (at - it->first) / sizeof(ItemHandles);
    if (index >= records.size())
        return nullptr;
    return handleAt(records[index], at);
}

Handle* HandleRegistry::checked(const void* address, Handle::Kind kind, const char* operation,
                                const char* what) {
    if (address == nullptr) {
        host_.recordViolation(std::string(operation) + ": null " + what);
        return nullptr;
    }
    registerItems();
    Handle* h = find(address);
    if (h == nullptr || h->kind != kind) {
        host_.recordViolation(std::string(operation) + ": foreign " + what + " " +
                              hexOf(reinterpret_cast<uintptr_t>(address)));
        return nullptr;
    }
    if (h->slot >= static_cast<int32_t>(h->item()->channelCount())) {
        host_.recordViolation(std::string(operation) + ": " + what + " of a removed channel");
        return nullptr;
    }
    return h;
}

Item* HandleRegistry::firstOfKind(int32_t kind) {
    registerItems();
    return firstOfKind_[static_cast<size_t>(kind) & 15u];
}

Item* HandleRegistry::firstBoneOf(ItemId owner) {
    registerItems();
    auto first = firstBoneOf_.find(owner);
    return first != firstBoneOf_.end() ? first->second : nullptr;
}

}  // namespace sim
