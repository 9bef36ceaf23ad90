// The scene of the substitute host: items with their channel groups, limits, locks, bone
// initial vectors, names, and the interface and scene state the host reports.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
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

// The channels of an item, held in the item itself (an item has at most nine): no allocation
// of their own, and a channel keeps its place while the item does.
class ChannelList {
  public:
    static constexpr size_t kMaxChannels = 9;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Channel& operator[](size_t i) { return channels_[i]; }
    const Channel& operator[](size_t i) const { return channels_[i]; }
    Channel& front() { return channels_[0]; }
    const Channel& front() const { return channels_[0]; }
    Channel& back() { return channels_[size_ - 1]; }
    const Channel& back() const { return channels_[size_ - 1]; }
    Channel* begin() { return channels_.data(); }
    Channel* end() { return channels_.data() + size_; }
    const Channel* begin() const { return channels_.data(); }
    const Channel* end() const { return channels_.data() + size_; }
    // Grows or shrinks to `count` channels (at most kMaxChannels; more aborts the program):
    // channels taken away or added hold no keys.
    void resize(size_t count);

  private:
    std::array<Channel, kMaxChannels> channels_{};
    size_t size_ = 0;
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
    ChannelList channels;                // 9, or 6 for kind-3 items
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

// The scene's items in host order, in blocks of kBlockItems that are allocated whole and never
// move: an item keeps its address while items are added after it, and consecutive items lie
// next to each other in memory, however much is allocated between their additions (their
// envelopes' keys, for one). A walk over the items then reads one stretch of memory instead
// of one item per page.
class ItemList {
  public:
    template <typename ItemType>
    class Iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = ItemType*;
        using reference = ItemType&;

        Iterator() = default;
        Iterator(const ItemList* list, size_t index) : list_(list), index_(index) {}
        // A mutable iterator converts to a const one.
        operator Iterator<const Item>() const { return {list_, index_}; }

        reference operator*() const { return list_->at(index_); }
        pointer operator->() const { return &list_->at(index_); }
        reference operator[](difference_type n) const {
            return list_->at(static_cast<size_t>(static_cast<difference_type>(index_) + n));
        }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        Iterator& operator--() {
            --index_;
            return *this;
        }
        Iterator operator--(int) {
            Iterator before = *this;
            --index_;
            return before;
        }
        Iterator& operator+=(difference_type n) {
            index_ = static_cast<size_t>(static_cast<difference_type>(index_) + n);
            return *this;
        }
        Iterator& operator-=(difference_type n) { return *this += -n; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const Iterator& a, const Iterator& b) {
            return a.index_ <=> b.index_;
        }
        size_t index() const { return index_; }

      private:
        const ItemList* list_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = Iterator<Item>;
    using const_iterator = Iterator<const Item>;

    ItemList() = default;
    ~ItemList() { clear(); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    // Moving hands the blocks over: the items keep their addresses.
    ItemList(ItemList&& other) noexcept
        : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
    ItemList& operator=(ItemList&& other) noexcept {
        if (this != &other) {
            clear();
            blocks_ = std::move(other.blocks_);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Item& operator[](size_t i) { return at(i); }
    const Item& operator[](size_t i) const { return at(i); }
    Item& front() { return at(0); }
    const Item& front() const { return at(0); }
    Item& back() { return at(size_ - 1); }
    const Item& back() const { return at(size_ - 1); }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // A default item at the end.
    Item& emplace_back();
    // Removes one item; every later item moves up one place (its contents move, so addresses
    // of later items now hold their successors). Returns the iterator to the item after it.
    iterator erase(const_iterator position);
    void clear();

  private:
    static constexpr size_t kBlockItems = 64;
    struct Block {
        alignas(Item) unsigned char storage[kBlockItems * sizeof(Item)];
    };

    Item& at(size_t i) const {
        return reinterpret_cast<Item*>(blocks_[i / kBlockItems]->storage)[i % kBlockItems];
    }

    std::vector<std::unique_ptr<Block>> blocks_;
    size_t size_ = 0;
};

// Item ids to positions in one table of open addressing (no allocation per item, the entries
// side by side): what Scene::find looks an id up in. Id 0, which no item has, is never added.
class IdIndex {
  public:
    // Adds the id at that position unless it is there already (the first one stays).
    void add(ItemId id, size_t position);
    // The position of the id, or npos.
    size_t find(ItemId id) const;
    void clear();
    void reserve(size_t ids);

    static constexpr size_t npos = static_cast<size_t>(-1);

  private:
    struct Slot {
        ItemId id = 0;  // 0: empty
        size_t position = 0;
    };
    size_t slotOf(ItemId id) const;
    void grow(size_t slots);

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// What a scene file's format keeps of the file a scene was read from, to write it back (a .lws
// file keeps its text); the formats' own business (sim/formats/).
class SceneSource {
  public:
    virtual ~SceneSource() = default;
};

class Scene {
  public:
    // What the ids can number: bones per object (bits 16 to 27 of a bone's id), the objects
    // that can own bones (a bone's id keeps its owner's low 16 bits), and items of one other
    // kind (bits 0 to 27). The add functions abort past these; a file reader checks first.
    static constexpr uint32_t kMaxBonesPerObject = 0x0FFFu;
    static constexpr uint32_t kMaxBoneOwners = 0xFFFFu;
    static constexpr uint32_t kMaxItemsPerKind = 0x0FFFFFFFu;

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
    const ItemList& items() const { return items_; }
    ItemList& items() { return items_; }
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

    // The file the scene was read from, where its format needs it to write the scene back;
    // null for a scene made in memory or read from JSON.
    std::shared_ptr<const SceneSource> source;

  private:
    Item& add(int32_t kind, const std::string& name, ItemId owner);
    ItemId nextId(int32_t kind, ItemId owner);
    const Item* lookUp(ItemId id) const;
    void reindex() const;

    ItemList items_;
    std::array<uint32_t, 5> counters_{};  // items made per kind (bones: see bonesPerOwner_)
    std::unordered_map<uint32_t, uint32_t> bonesPerOwner_;  // owner's low 16 bits -> bones made
    // id -> position in items_. Entries may be out of step after items() was edited from
    // outside; lookUp checks each one and rebuilds the index when it finds it stale.
    mutable IdIndex positions_;
    mutable size_t indexedItems_ = 0;  // items_.size() when the index was last complete
    uint64_t additions_ = 0;
};

}  // namespace sim
