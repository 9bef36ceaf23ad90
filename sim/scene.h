// The scene of the substitute host: items with their channel groups, limits, locks, bone
// initial vectors, names, and the interface and scene state the host reports.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "module/host_contract.h"
#include "sim/envelope.h"

namespace sim {

// Channel slots in group order.
enum Slot { X = 0, Y, Z, H, P, B, SX, SY, SZ };

// Transform triples: position, rotation, scale (index 0, 1, 2).
enum Triple { Position = 0, Rotation = 1, Scale = 2 };

struct Channel {
    Envelope envelope;
    bool nullEnvelope = false;  // misbehaving host: envelopeOfChannel gives null
    bool nanKeyTimes = false;   // misbehaving host: readKeyParam reports every key time as NaN
};

struct AxisLimit {
    bool enabled = false;
    double min = 0.0;
    double max = 0.0;

    bool operator==(const AxisLimit&) const = default;
};

struct Item {
    ItemId id = 0;
    int32_t kind = ItemKindObject;
    std::string name;
    bool nullName = false;               // misbehaving host: itemName gives null
    std::optional<std::string> altName;  // objectAltName; null when absent
    int32_t nameSelector = 1;            // objectNameSelector
    ItemId owner = 0;                    // bones: their object
    std::deque<Channel> channels;        // 9, or 6 for kind-3 items
    // Misbehaving host: the channel group ends after this many channels (-1: all).
    int32_t groupLength = -1;
    std::array<std::array<AxisLimit, 3>, 3> limits{};  // [triple][axis]
    std::array<int32_t, 3> lockMasks{};                // [triple], bit k: axis k locked
    std::array<double, 3> initialPosition{};           // bones
    std::array<double, 3> initialRotation{};           // bones, radians

    Envelope& envelope(int slot) { return channels[static_cast<size_t>(slot)].envelope; }
    const Envelope& envelope(int slot) const {
        return channels[static_cast<size_t>(slot)].envelope;
    }
    size_t channelCount() const { return channels.size(); }
};

class Scene {
  public:
    Scene();

    // Items get ids by kind: objects 0x10000000 | n; lights 0x20000000 | n; kind-3 items
    // 0x30000000 | n, with n counting per kind from 1; bones 0x40000000 | (n << 16) | (owner's
    // low 16 bits), with n counting the bones of that owner from 1 (at most 4,095 per object).
    // Ids are never 0 and never given twice by one scene, also after items were removed.
    Item& addObject(const std::string& name);
    Item& addLight(const std::string& name);
    Item& addNoScaleItem(const std::string& name);  // kind 3: six channels
    Item& addBone(ItemId owner, const std::string& name);

    // O(1) on average through an index of ids, kept in step by the add functions. Items removed
    // from items() or ids edited there are noticed (every answer is checked against the item),
    // at the cost of one scan of the scene.
    Item* find(ItemId id);
    const Item* find(ItemId id) const;
    Item* findByName(const std::string& name);  // the first in host order
    Item& byName(const std::string& name);      // aborts the test program when absent

    // Items of one kind in host order; bones of one owner when owner is not 0.
    std::vector<const Item*> itemsOfKind(int32_t kind, ItemId owner = 0) const;
    const std::deque<Item>& items() const { return items_; }
    std::deque<Item>& items() { return items_; }
    // How many items the add functions have made so far (never decreases); the host uses it
    // to notice that its item handles must be renewed.
    uint64_t additions() const { return additions_; }

    // Selection in order; the host hands it out ended by 0.
    std::vector<ItemId> selection;
    void select(const std::vector<std::string>& names);

    double frameRate = 30.0;
    double currentTime = 0.0;
    int32_t previewFirstFrame = 0;
    int32_t previewLastFrame = 60;
    int32_t dynamicUpdate = 1;
    int32_t build = 2018;         // "Product Info" reports build << 4
    int32_t desktopWidth = 1920;  // the desktop client area the dialog is centred in
    int32_t desktopHeight = 1080;

  private:
    Item& add(int32_t kind, const std::string& name, ItemId owner);
    ItemId nextId(int32_t kind, ItemId owner);
    const Item* lookUp(ItemId id) const;
    void reindex() const;

    std::deque<Item> items_;
    std::array<uint32_t, 5> counters_{};  // items made per kind (bones: see bonesPerOwner_)
    std::unordered_map<uint32_t, uint32_t> bonesPerOwner_;  // owner's low 16 bits -> bones made
    // id -> position in items_. Entries may be out of step after items() was edited from
    // outside; lookUp checks each one and rebuilds the index when it finds it stale.
    mutable std::unordered_map<ItemId, size_t> positions_;
    mutable size_t indexedItems_ = 0;  // items_.size() when the index was last complete
    uint64_t additions_ = 0;
};

}  // namespace sim
