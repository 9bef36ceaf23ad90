// Items of the substitute host's scene and their identifiers.
#include "sim/scene.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

namespace sim {

namespace {

constexpr uint32_t kKindShift = 28;
constexpr uint32_t kBoneIndexShift = 16;
constexpr uint32_t kLowBits = 0xFFFFu;
// Bones number in bits 16 to 27 of their id (per owner); objects, lights and kind-3 items in
// bits 0 to 27 (per kind).
constexpr uint32_t kMaxBoneIndex = Scene::kMaxBonesPerObject;
constexpr uint32_t kMaxItemIndex = Scene::kMaxItemsPerKind;

[[noreturn]] void abortWith(const std::string& what) {
    std::fprintf(stderr, "sim::Scene: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

size_t channelCountOf(int32_t kind) {
    return kind == ItemKindNoScale ? 6 : 9;
}

}  // namespace

void ChannelList::resize(size_t count) {
    if (count > kMaxChannels)
        abortWith("an item has at most 9 channels");
    for (size_t i = count; i < size_; ++i)
        channels_[i] = Channel{};
    size_ = count;
}

Item& ItemList::emplace_back() {
    if (size_ == blocks_.size() * kBlockItems)
        blocks_.push_back(std::make_unique<Block>());
    Item* item = new (&at(size_)) Item();
    ++size_;
    return *item;
}

ItemList::iterator ItemList::erase(const_iterator position) {
    const size_t index = position.index();
    for (size_t i = index; i + 1 < size_; ++i)
        at(i) = std::move(at(i + 1));
    at(size_ - 1).~Item();
    --size_;
    return {this, index};
}

void ItemList::clear() {
    while (size_ > 0) {
        at(size_ - 1).~Item();
        --size_;
    }
    blocks_.clear();
}

size_t IdIndex::slotOf(ItemId id) const {
    // Fibonacci hashing: the ids' bits (kind, owner, number) spread over the table.
    const size_t mask = slots_.size() - 1;
    size_t i =
        static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    while (slots_[i].id != 0 && slots_[i].id != id)
        i = (i + 1) & mask;
    return i;
}

void IdIndex::grow(size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (slot.id != 0)
            slots_[slotOf(slot.id)] = slot;
    }
}

void IdIndex::reserve(size_t ids) {
    size_t slots = 16;
    while (slots < 2 * ids)
        slots *= 2;
    if (slots > slots_.size())
        grow(slots);
}

void IdIndex::add(ItemId id, size_t position) {
    if (id == 0)
        return;
    if (2 * (used_ + 1) > slots_.size())
        reserve(used_ + 1);
    Slot& slot = slots_[slotOf(id)];
    if (slot.id == 0) {
        slot = {id, position};
        ++used_;
    }
}

size_t IdIndex::find(ItemId id) const {
    if (slots_.empty() || id == 0)
        return npos;
    const Slot& slot = slots_[slotOf(id)];
    return slot.id == id ? slot.position : npos;
}

void IdIndex::clear() {
    slots_.clear();
    used_ = 0;
}

Scene::Scene() = default;

ItemId Scene::nextId(int32_t kind, ItemId owner) {
    if (kind == ItemKindBone) {
        // Numbered per owner: the owner's low 16 bits tell the objects apart (addBone accepts
        // only owners of the form 0x1000xxxx), so ids stay unique across objects.
        const uint32_t n = ++bonesPerOwner_[owner & kLowBits];
        if (n > kMaxBoneIndex)
            abortWith("too many bones of one object (at most 4,095)");
        return (static_cast<ItemId>(kind) << kKindShift) |
               (static_cast<ItemId>(n) << kBoneIndexShift) | (owner & kLowBits);
    }
    const uint32_t n = ++counters_[static_cast<size_t>(kind)];
    if (n > kMaxItemIndex)
        abortWith("too many items of one kind");
    return (static_cast<ItemId>(kind) << kKindShift) | n;
}

Item& Scene::add(int32_t kind, const std::string& name, ItemId owner) {
    const ItemId id = nextId(kind, owner);
    // Items removed from outside since the index was complete: its positions are stale.
    const bool indexInStep = indexedItems_ == items_.size();
    Item& item = items_.emplace_back();
    ++additions_;
    item.id = id;
    item.kind = kind;
    item.name = name;
    item.owner = owner;
    item.channels.resize(channelCountOf(kind));  // without keys: every channel reads 0
    if (indexInStep) {
        positions_.add(id, items_.size() - 1);
        indexedItems_ = items_.size();
    } else {
        reindex();
    }
    return item;
}

Item& Scene::addObject(const std::string& name) {
    return add(ItemKindObject, name, 0);
}
Item& Scene::addLight(const std::string& name) {
    return add(ItemKindLight, name, 0);
}
Item& Scene::addNoScaleItem(const std::string& name) {
    return add(ItemKindNoScale, name, 0);
}

Item& Scene::addBone(ItemId owner, const std::string& name) {
    const Item* object = find(owner);
    if (object == nullptr || object->kind != ItemKindObject) {
        abortWith("addBone(\"" + name + "\"): the owner is not an object of the scene");
    }
    if ((owner & ~static_cast<ItemId>(kLowBits)) != FENNRAKE_OBJECT_ID_BASE) {
        abortWith("addBone(\"" + name + "\"): the owner's id does not fit a bone's id");
    }
    return add(ItemKindBone, name, owner);
}

void Scene::reindex() const {
    positions_.clear();
    positions_.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i)
        positions_.add(items_[i].id, i);  // the first of equal ids wins
    indexedItems_ = items_.size();
}

const Item* Scene::lookUp(ItemId id) const {
    const size_t position = positions_.find(id);
    if (position < items_.size() && items_[position].id == id)
        return &items_[position];
    // Not indexed, or the index is out of step with items() (edited from outside): scan, and
    // renew the index when the scan finds what it missed. A plain miss costs the scan only.
    for (const Item& item : items_) {
        if (item.id == id) {
            reindex();
            return &item;
        }
    }
    return nullptr;
}

Item* Scene::find(ItemId id) {
    return const_cast<Item*>(lookUp(id));
}

const Item* Scene::find(ItemId id) const {
    return lookUp(id);
}

Item* Scene::findByName(const std::string& name) {
    for (Item& item : items_) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

Item& Scene::byName(const std::string& name) {
    Item* item = findByName(name);
    if (item == nullptr)
        abortWith("no item named \"" + name + "\"");
    return *item;
}

std::vector<const Item*> Scene::itemsOfKind(int32_t kind, ItemId owner) const {
    std::vector<const Item*> out;
    for (const Item& item : items_) {
        if (item.kind != kind)
            continue;
        if (owner != 0 && item.owner != owner)
            continue;
        out.push_back(&item);
    }
    return out;
}

void Scene::select(const std::vector<std::string>& names) {
    selection.clear();
    for (const std::string& name : names)
        selection.push_back(byName(name).id);
}

}  // namespace sim
