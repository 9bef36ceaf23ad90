// The rules of the scene format that the reader and the writer share: its vocabulary (kinds,
// shapes, channel names), the limits a file must keep, what makes a name or a time acceptable,
// and the index that turns the names a file uses into items. A change of what the format
// accepts is made here; sim/formats/json/json_reader.cpp and sim/formats/json/json_writer.cpp only
// move text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sim/scene.h"

namespace sim::scene_rules {

inline constexpr const char* kFormatName = "fennrake-scene";
inline constexpr int32_t kFormatVersion = 1;
// A scene file larger than this is refused before it is read.
inline constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;
// Arrays and objects nested deeper than this are refused while reading, before anything is
// built from them.
inline constexpr size_t kMaxDepth = 256;

const char* kindName(int32_t kind);          // null when the kind has no file form
int32_t kindByName(std::string_view name);   // -1 when unknown
const char* shapeName(int32_t shape);        // null for a code without a name
int32_t shapeByName(std::string_view name);  // -1 when unknown
int channelSlot(std::string_view name);      // -1 when unknown
size_t channelCountOf(int32_t kind);         // 9, or 6 for cameras
inline bool isRotationSlot(int slot) {
    return slot >= H && slot <= B;
}

// Why a name cannot be used ("" when it can): names reach the module as C texts, so a NUL
// character would cut them short; item names must not be empty either.
std::string nameProblem(std::string_view name, bool itemName);

// An error message on one line whatever names it quotes: control characters as \n, \t or
// \xNN.
std::string oneLine(std::string_view message);

// Why a frame rate cannot be used ("" when it can): it must be above 0 and give a finite time
// per frame. secondsPerFrame is 1 / frameRate, as the module computes it.
std::string frameRateProblem(double frameRate);
inline double secondsPerFrame(double frameRate) {
    return 1.0 / frameRate;
}
// The time of a whole frame as the module computes it; false when it is not finite.
bool frameTime(int64_t frame, double secondsPerFrame, double& time);

// Why one more item of this kind cannot be added ("" when it can): the ids number at most
// Scene::kMaxItemsPerKind items of a kind, Scene::kMaxBonesPerObject bones per object, and only
// the first Scene::kMaxBoneOwners objects can own bones. `itemsOfKind` is how many items of the
// kind there are so far (not used for bones), `ownerBones` how many bones the owner has.
std::string itemLimitProblem(int32_t kind, uint64_t itemsOfKind, const Item* owner,
                             uint32_t ownerBones);

// Items by name in one flat table (open addressing): no allocation per name, the names are
// views of the items' own strings (which never move: see ItemList).
class NameTable {
  public:
    struct Entry {
        std::string_view name;
        const Item* first = nullptr;  // the first item of that name
        uint32_t count = 0;           // items of that name
        ItemId firstObject = 0;       // the first object of that name
        uint32_t objects = 0;         // objects of that name
    };

    void reserve(size_t names);
    // The entry of the name, made (empty) when there is none.
    Entry& at(std::string_view name);
    const Entry* find(std::string_view name) const;
    // Counts an item under its name.
    void add(const Item& item);

  private:
    struct Slot {
        size_t hash = 0;
        bool used = false;
        Entry entry;
    };
    size_t slotOf(std::string_view name, size_t hash) const;

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// Names as a file uses them: an item's own name when no other item has it, OWNER/BONE for a
// bone whose name is shared by bones of other objects. Built once in O(items); each lookup is
// O(length of the name). The index refers to the scene's items: it is valid while no item is
// added, removed or renamed.
class NameIndex {
  public:
    explicit NameIndex(const Scene& scene);

    // The one item the name identifies; null with `error` set when there is none or several.
    const Item* resolve(std::string_view name, std::string* error) const;
    // How many objects have this name.
    uint32_t objectsNamed(std::string_view name) const;
    // The name under which `item` is found again: its own or OWNER/BONE; "" when neither.
    std::string referenceName(const Item& item) const;

  private:
    struct Qualified {
        const Item* first = nullptr;
        uint32_t count = 0;
    };
    void buildQualified() const;

    const Scene& scene_;
    NameTable names_;
    // OWNER/BONE -> the bones of that name under objects of that name; built on first need.
    mutable bool qualifiedBuilt_ = false;
    mutable std::unordered_map<std::string, Qualified> qualified_;
};

// The same answer as NameIndex::resolve by one walk of the items, without an index: for a few
// names in a big scene (the index of 10^6 items takes about 128 MB).
const Item* resolveByWalk(const Scene& scene, std::string_view name, std::string* error);

}  // namespace sim::scene_rules
