// Items of the substitute host's scene and their identifiers.
#include "sim/scene.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

constexpr uint32_t kKindShift = 28;
constexpr uint32_t kBoneIndexShift = 16;
constexpr uint32_t kLowBits = 0xFFFFu;
// Bones number in bits 16 to 27 of their id; objects, lights and kind-3 items in bits 0 to 27.
constexpr uint32_t kMaxBoneIndex = 0x0FFFu;
constexpr uint32_t kMaxItemIndex = 0x0FFFFFFFu;

[[noreturn]] void abortWith(const std::string& what) {
    std::fprintf(stderr, "sim::Scene: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

size_t channelCountOf(int32_t kind) {
    return kind == ItemKindNoScale ? 6 : 9;
}

}  // namespace

Scene::Scene() = default;

Item& Scene::add(int32_t kind, const std::string& name, ItemId owner) {
    const uint32_t n = ++counters_[static_cast<size_t>(kind)];
    ItemId id = 0;
    if (kind == ItemKindBone) {
        if (n > kMaxBoneIndex)
            abortWith("too many bones");
        id = (static_cast<ItemId>(kind) << kKindShift) |
             (static_cast<ItemId>(n) << kBoneIndexShift) | (owner & kLowBits);
    } else {
        if (n > kMaxItemIndex)
            abortWith("too many items of one kind");
        id = (static_cast<ItemId>(kind) << kKindShift) | n;
    }
    Item& item = items_.emplace_back();
    ++additions_;
    item.id = id;
    item.kind = kind;
    item.name = name;
    item.owner = owner;
    item.channels.resize(channelCountOf(kind));  // without keys: every channel reads 0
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

Item* Scene::find(ItemId id) {
    for (Item& item : items_) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

const Item* Scene::find(ItemId id) const {
    for (const Item& item : items_) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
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
