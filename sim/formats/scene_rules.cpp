/*
 * Answers questions about scene data without changing the scene: codes to text and back, unit and
 * time arithmetic, limits, and which item a name means. Checks that return text use an empty one
 * for no problem. Name lookup rests on an open-addressing hash table that counts the items under
 * each name, and the index adds a map of OWNER/BONE names when one is first needed. A plain walk
 * over the items follows the same rules without building anything. The index keeps pointers to the
 * scene's items, so these must stay in place while it is used.
 */
#include "sim/formats/scene_rules.h"

#include <bit>
#include <cmath>
#include <limits>

#include "sim/formats/scene_file.h"

namespace sim {

namespace {

// The position is the slot number, so a changed order would give names to other channels.
constexpr const char* kChannelNames[9] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};
// The factor the module uses between radians and degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;

struct KindName {
    int32_t kind;
    const char* name;
};
// Both directions of the lookup search this one table, so a kind added here can be read and
// written at once.
constexpr KindName kKinds[] = {{ItemKindObject, "object"},
                               {ItemKindLight, "light"},
                               {ItemKindNoScale, "camera"},
                               {ItemKindBone, "bone"}};

struct ShapeName {
    int32_t shape;
    const char* name;
};
constexpr ShapeName kShapes[] = {{KeyShapeTcb, "TCB"},
                                 {KeyShapeHermite, "Hermite"},
                                 {KeyShapeLinear, "Linear"},
                                 {KeyShapeStepped, "Stepped"},
                                 {KeyShapeBezier, "Bezier"}};

// Unlike ==, this tells -0 from 0, so the sign of a zero counts as part of an exact round trip.
bool sameBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// 4095 -> "4,095"
std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n);
    // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567 and
    // then 1,234,567.
    for (size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

}  // namespace

int channelSlotByName(const std::string& name) {
    return scene_rules::channelSlot(name);
}

const char* channelName(int slot) {
    return slot >= 0 && slot < 9 ? kChannelNames[slot] : "?";
}

double degreesToRadians(double degrees) {
    return degrees / kDegreesPerRadian;
}

double radiansToDegrees(double radians, bool* exact) {
    const double nearest = radians * kDegreesPerRadian;
    // The product is within an ulp or two of a number of degrees that divides back exactly,
    // when there is one: try it and its neighbours, nearest first.
    double below = nearest;
    double above = nearest;
    // Step 0 tries the product itself, and steps 1 to 4 try four doubles on each side. The result
    // says nothing about finiteness: infinite radians come back infinite and count as exact.
    for (int step = 0; step <= 4; ++step) {
        for (const double candidate : {above, below}) {
            if (sameBits(degreesToRadians(candidate), radians)) {
                if (exact != nullptr) {
                    *exact = true;
                }
                return candidate;
            }
        }
        above = std::nextafter(above, std::numeric_limits<double>::infinity());
        below = std::nextafter(below, -std::numeric_limits<double>::infinity());
    }
    if (exact != nullptr) {
        *exact = false;
    }
    return nearest;
}

const Item* resolveItemName(const Scene& scene, const std::string& name, std::string* error) {
    return scene_rules::resolveByWalk(scene, name, error);
}

namespace scene_rules {

// Null for a code outside the table, so test the result before making a string of it.
const char* kindName(int32_t kind) {
    for (const KindName& entry : kKinds) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return nullptr;
}

int32_t kindByName(std::string_view name) {
    for (const KindName& entry : kKinds) {
        if (name == entry.name) {
            return entry.kind;
        }
    }
    return -1;
}

const char* shapeName(int32_t shape) {
    for (const ShapeName& entry : kShapes) {
        if (entry.shape == shape) {
            return entry.name;
        }
    }
    return nullptr;
}

int32_t shapeByName(std::string_view name) {
    for (const ShapeName& entry : kShapes) {
        if (name == entry.name) {
            return entry.shape;
        }
    }
    return -1;
}

int channelSlot(std::string_view name) {
    for (int slot = 0; slot < 9; ++slot) {
        if (name == kChannelNames[slot]) {
            return slot;
        }
    }
    return -1;
}

// The count cuts from the end: a camera keeps slots 0 to 5, X to B. Scale therefore has to stay
// last in the slot order.
size_t channelCountOf(int32_t kind) {
    return kind == ItemKindNoScale ? 6 : 9;
}

std::string nameProblem(std::string_view name, bool itemName) {
    if (itemName && name.empty()) {
        return "an item name must not be empty";
    }
    if (name.find('\0') != std::string_view::npos) {
        return "a name must not hold a NUL character (\\u0000): the module reads names as C "
               "texts";
    }
    return {};
}

// Makes a message fit on one line: a carriage return becomes \x0d. Backslashes stay as they are,
// so the result cannot always be turned back.
std::string oneLine(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (const char c : message) {
        // With a signed char, bytes from 0x80 up would be negative, pass the test for below 0x20
        // and be escaped; unsigned, UTF-8 text goes through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string frameRateProblem(double frameRate) {
    if (!std::isfinite(frameRate)) {
        return "number is not finite";
    }
    if (!(frameRate > 0.0)) {
        return "the frame rate must be above 0";
    }
    // A rate can be above 0 and still fail: for 1e-310 the division overflows to infinity.
    if (!std::isfinite(secondsPerFrame(frameRate))) {
        return "the frame rate is too small: the time of one frame (1 / frameRate) is not finite";
    }
    return {};
}

// The time is written even when the result is false. Frames beyond 2^53 are rounded in the
// conversion, so neighbouring ones can get the same time.
bool frameTime(int64_t frame, double secondsPerFrame, double& time) {
    time = static_cast<double>(frame) * secondsPerFrame;
    return std::isfinite(time);
}

// The counts are those before the new item, so a count equal to the maximum already refuses it.
// For a bone the owner must not be null.
std::string itemLimitProblem(int32_t kind, uint64_t itemsOfKind, const Item* owner,
                             uint32_t ownerBones) {
    if (kind == ItemKindBone) {
        // This needs kMaxBoneOwners to be of the form 2^n - 1. Clearing those low bits must leave
        // the bare object base; an object numbered beyond them keeps a higher bit and is refused.
        if ((owner->id & ~ItemId{Scene::kMaxBoneOwners}) != FENNRAKE_OBJECT_ID_BASE) {
            return "its owner '" + owner->name + "' comes after the first " +
                   grouped(Scene::kMaxBoneOwners) + " objects: only those can own bones";
        }
        if (ownerBones >= Scene::kMaxBonesPerObject) {
            return "object '" + owner->name + "' would have more than " +
                   grouped(Scene::kMaxBonesPerObject) + " bones, the most one object can own";
        }
        return {};
    }
    if (itemsOfKind >= Scene::kMaxItemsPerKind) {
        return "more than " + grouped(Scene::kMaxItemsPerKind) + " items of one kind";
    }
    return {};
}

void NameTable::reserve(size_t names) {
    // Sizes are powers of two from 16 up, with at least two slots per name: 10 names need 20 slots
    // and get 32. The table never shrinks.
    size_t size = 16;
    while (size < 2 * names) {
        size *= 2;
    }
    if (size <= slots_.size()) {
        return;
    }
    std::vector<Slot> old(size);
    // After the swap slots_ is the larger, empty table, and each old entry goes where its stored
    // hash falls under the new mask. Entries change place, so references from at and pointers from
    // find do not survive growth.
    old.swap(slots_);
    for (Slot& slot : old) {
        if (slot.used) {
            slots_[slotOf(slot.entry.name, slot.hash)] = slot;
        }
    }
}

// Probes from the hash's slot onward, wrapping at the end: with 16 slots, hash 31 starts at 15 and
// goes on to 0. It returns the name's slot or the free one where it belongs. Nothing is ever
// removed, so a free slot proves the name absent. The mask needs a power of two, and the loop
// needs a free slot to end on.
size_t NameTable::slotOf(std::string_view name, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].used && !(slots_[i].hash == hash && slots_[i].entry.name == name)) {
        i = (i + 1) & mask;
    }
    return i;
}

NameTable::Entry& NameTable::at(std::string_view name) {
    // Keeps the table at most half full. The first name makes 16 slots; with 8 names in, the next
    // call asks for room for 18 and gets 64. This runs before the search, so even a name already
    // present can trigger growth.
    if (2 * (used_ + 1) > slots_.size()) {
        reserve(used_ + 1 > 8 ? 2 * (used_ + 1) : 8);
    }
    const size_t hash = std::hash<std::string_view>{}(name);
    Slot& slot = slots_[slotOf(name, hash)];
    if (!slot.used) {
        slot.used = true;
        slot.hash = hash;
        slot.entry.name = name;
        ++used_;
    }
    return slot.entry;
}

const NameTable::Entry* NameTable::find(std::string_view name) const {
    // slotOf cannot run on a table without slots.
    if (slots_.empty()) {
        return nullptr;
    }
    const Slot& slot = slots_[slotOf(name, std::hash<std::string_view>{}(name))];
    return slot.used ? &slot.entry : nullptr;
}

void NameTable::add(const Item& item) {
    Entry& entry = at(item.name);
    // The first item stays in the entry, so with a count of 1 it is the only one of that name. A
    // light and an object both named A give count 2 but objects 1.
    if (entry.count++ == 0) {
        entry.first = &item;
    }
    if (item.kind == ItemKindObject && entry.objects++ == 0) {
        entry.firstObject = item.id;
    }
}

NameIndex::NameIndex(const Scene& scene) : scene_(scene) {
    // Room for as many names as items means that no add has to grow the table.
    names_.reserve(scene.items().size());
    for (const Item& item : scene.items()) {
        names_.add(item);
    }
}

// Runs from the const resolve on first need, so threads sharing an index have to lock around it.
void NameIndex::buildQualified() const {
    qualifiedBuilt_ = true;
    for (const Item& item : scene_.items()) {
        // The last '/' of OWNER/BONE separates the two: a bone name holding a '/' is never
        // reached this way.
        if (item.kind != ItemKindBone || item.name.find('/') != std::string::npos) {
            continue;
        }
        const Item* owner = scene_.find(item.owner);
        if (owner == nullptr) {
            continue;
        }
        // Two owners named A, each with a bone B, share the entry A/B; its count of 2 makes that
        // name ambiguous.
        Qualified& entry = qualified_[owner->name + "/" + item.name];
        if (entry.count++ == 0) {
            entry.first = &item;
        }
    }
}

namespace {

std::string resolveError(std::string_view name, uint32_t count) {
    const std::string text(name);
    return count == 0 ? "no item named '" + text + "'"
                      : "item name '" + text + "' is ambiguous (" + std::to_string(count) +
                            " items); name a bone as OWNER/BONE";
}

}  // namespace

const Item* resolveByWalk(const Scene& scene, std::string_view name, std::string* error) {
    const Item* found = nullptr;
    uint32_t count = 0;
    for (const Item& item : scene.items()) {
        // The count rises only on a match, and the walk goes on after the first, since a second
        // match makes the name ambiguous.
        if (item.name == name && count++ == 0) {
            found = &item;
        }
    }
    const size_t slash = name.rfind('/');
    // The whole name comes first: an item actually named A/B hides bone B of owner A. Otherwise
    // A/B/C means bone C of owner A/B.
    if (count == 0 && slash != std::string_view::npos) {
        // OWNER/BONE, split at the last '/' as NameIndex does.
        const std::string_view ownerName = name.substr(0, slash);
        const std::string_view boneName = name.substr(slash + 1);
        for (const Item& item : scene.items()) {
            if (item.kind != ItemKindBone || item.name != boneName) {
                continue;
            }
            const Item* owner = scene.find(item.owner);
            if (owner != nullptr && owner->name == ownerName && count++ == 0) {
                found = &item;
            }
        }
    }
    if (count == 1) {
        return found;
    }
    if (error != nullptr) {
        *error = resolveError(name, count);
    }
    return nullptr;
}

const Item* NameIndex::resolve(std::string_view name, std::string* error) const {
    const NameTable::Entry* entry = names_.find(name);
    uint32_t count = entry == nullptr ? 0 : entry->count;
    if (count == 1) {
        return entry->first;
    }
    // Only an unknown name is tried as OWNER/BONE; one shared by several items stays ambiguous.
    if (count == 0 && name.find('/') != std::string_view::npos) {
        if (!qualifiedBuilt_) {
            buildQualified();
        }
        const auto q = qualified_.find(std::string(name));
        count = q == qualified_.end() ? 0 : q->second.count;
        if (count == 1) {
            return q->second.first;
        }
    }
    if (error != nullptr) {
        *error = resolveError(name, count);
    }
    return nullptr;
}

uint32_t NameIndex::objectsNamed(std::string_view name) const {
    const NameTable::Entry* entry = names_.find(name);
    return entry == nullptr ? 0 : entry->objects;
}

// Finds a name that leads back to this item by resolving each candidate, the plain name before
// OWNER/BONE. Two lights of the same name have neither, and the result is empty. Addresses are
// compared, so the item must be the scene's own, not a copy.
std::string NameIndex::referenceName(const Item& item) const {
    if (resolve(item.name, nullptr) == &item) {
        return item.name;
    }
    if (item.kind == ItemKindBone) {
        const Item* owner = scene_.find(item.owner);
        if (owner != nullptr) {
            std::string qualified = owner->name + "/" + item.name;
            if (resolve(qualified, nullptr) == &item) {
                return qualified;
            }
        }
    }
    return {};
}

}  // namespace scene_rules

}  // namespace sim
