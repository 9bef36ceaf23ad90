#include "limits/mirror.h"

#include <cstring>

#include "module/host.h"
#include "module/memory.h"

namespace fennrake {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Grows `array` so that it holds at least `needed` elements, keeping its first `used` ones.
// Capacity at least doubles, so that appending n elements costs O(n) in all.
template <typename T>
bool ensureCapacity(OwnedArray<T>& array, size_t used, size_t needed) {
    if (needed <= array.size()) {
        return true;
    }
    size_t capacity = array.size() < 16 ? 16 : array.size();
    while (capacity < needed) {
        if (capacity > SIZE_MAX / 2) {
            capacity = needed;
            break;
        }
        capacity *= 2;
    }
    OwnedArray<T> grown = OwnedArray<T>::allocate(capacity);
    if (!grown) {
        return false;
    }
    if (used > 0) {
        std::memcpy(grown.data(), array.data(), used * sizeof(T));
    }
    array = static_cast<OwnedArray<T>&&>(grown);
    return true;
}

// Where partners are sought, fixed once per call by the kind of the first input item.
struct CandidateSet {
    ItemId first = 0;          // the first candidate in host order, 0 when there is none
    bool objectNames = false;  // objects: names follow each object's name selector
};

CandidateSet candidateSetFor(const HostItems* items, ItemId firstInput) {
    CandidateSet set;
    const int32_t kind = itemKind(firstInput);
    if (kind == ItemKindBone) {
        // Only the bones of the first bone's object.
        set.first = items->firstItemOfKind(ItemKindBone - 1, boneOwner(firstInput));
    } else if (kind == ItemKindObject) {
        set.first = items->firstItemOfKind(ItemKindObject - 1, 0);
        set.objectNames = true;
    } else if (kind > 0) {
        set.first = items->firstItemOfKind(kind - 1, 0);
    }
    // Kind 0 is no item kind at all: there is nothing to search.
    return set;
}

// An object whose name selector is 0 is known by its alternate name.
bool usesAltName(const HostObjects* objects, bool objectNames, ItemId item) {
    return objectNames && objects != nullptr && objects->objectNameSelector(item) == 0;
}

// The name a candidate is compared by, used whole (no suffix removal); null when it has none.
const char* candidateName(const HostItems* items, const HostObjects* objects, bool objectNames,
                          ItemId candidate) {
    if (usesAltName(objects, objectNames, candidate)) {
        return objects->objectAltName(candidate);
    }
    return items->itemName(candidate);
}

constexpr int64_t kNoName = -1;
constexpr int64_t kNoMemory = -2;

// The name of an input item with its side letter still unswapped, written into `buffer`
// (grown to fit any length): the alternate name whole for objects that use it, otherwise the
// item's name without a duplicate suffix. Returns its length, kNoName or kNoMemory.
int64_t copySearchName(const HostItems* items, const HostObjects* objects, bool objectNames,
                       ItemId item, OwnedArray<char>& buffer) {
    const bool alt = usesAltName(objects, objectNames, item);
    const char* name = alt ? objects->objectAltName(item) : items->itemName(item);
    if (name == nullptr) {
        return kNoName;
    }
    const size_t length = std::strlen(name);
    if (!ensureCapacity(buffer, 0, length + 1)) {
        return kNoMemory;
    }
    if (!alt) {
        return stripCopySuffix(name, buffer.data());
    }
    std::memcpy(buffer.data(), name, length + 1);
    return static_cast<int64_t>(length);
}

// The name of an input item as it is searched for, before its side letter is swapped.
// Returns the length, kNoName when the item cannot have a partner, or kNoMemory.
int64_t makeSearchName(const HostItems* items, const HostObjects* objects, bool objectNames,
                       ItemId item, OwnedArray<char>& buffer) {
    if (item == 0) {
        return kNoName;
    }
    const int64_t length = copySearchName(items, objects, objectNames, item, buffer);
    if (length == kNoMemory) {
        return kNoMemory;
    }
    // A name needs at least a separator and a side letter.
    return length < 2 ? kNoName : length;
}

uint64_t hashName(const char* name, size_t length) {
    // FNV-1a: cheap and well spread for short texts.
    uint64_t hash = 0xCBF29CE484222325u;
    for (size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(name[i]);
        hash *= 0x100000001B3u;
    }
    return hash;
}

// The candidates' names, each asked of the host once and copied (the host's texts are not
// kept past the call), in an open-addressing hash table that keeps only the first candidate
// in host order for each name.
class CandidateIndex {
  public:
    // Walks the candidates from `first`. False when memory ran out.
    bool build(const HostItems* items, const HostObjects* objects, const CandidateSet& set) {
        size_t nameBytes = 0;
        for (ItemId candidate = set.first; candidate != 0;
             candidate = items->itemAfter(candidate)) {
            const char* name = candidateName(items, objects, set.objectNames, candidate);
            if (name == nullptr) {
                continue;  // a nameless candidate can match nothing
            }
            const size_t length = std::strlen(name);
            // One byte more than needed keeps the arena allocated even for empty names.
            if (!ensureCapacity(names_, nameBytes, nameBytes + length + 1) ||
                !ensureCapacity(entries_, count_, count_ + 1)) {
                return false;
            }
            std::memcpy(names_.data() + nameBytes, name, length);
            entries_[count_] = Entry{candidate, nameBytes, length, hashName(name, length)};
            nameBytes += length;
            ++count_;
        }
        return buildTable();
    }

    // The first candidate in host order with exactly this name, or 0.
    ItemId find(const char* name, size_t length) const {
        if (count_ == 0) {
            return 0;
        }
        const uint64_t hash = hashName(name, length);
        for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
            const size_t stored = table_[slot];
            if (stored == 0) {
                return 0;
            }
            const Entry& entry = entries_[stored - 1];
            if (matches(entry, hash, name, length)) {
                return entry.item;
            }
        }
    }

  private:
    struct Entry {
        ItemId item;
        size_t nameOffset;
        size_t nameLength;
        uint64_t hash;
    };

    bool matches(const Entry& entry, uint64_t hash, const char* name, size_t length) const {
        return entry.hash == hash && entry.nameLength == length &&
               std::memcmp(names_.data() + entry.nameOffset, name, length) == 0;
    }

    bool buildTable() {
        if (count_ == 0) {
            return true;
        }
        // At most half full, so that probes stay short.
        size_t capacity = 16;
        while (capacity < 2 * count_) {
            capacity *= 2;
        }
        table_ = OwnedArray<size_t>::allocate(capacity, true);
        if (!table_) {
            return false;
        }
        mask_ = capacity - 1;
        // Entries are inserted in host order; a later candidate with a name already present
        // is left out, so a lookup finds the first one.
        for (size_t i = 0; i < count_; ++i) {
            const Entry& entry = entries_[i];
            size_t slot = entry.hash & mask_;
            bool duplicate = false;
            while (table_[slot] != 0) {
                const Entry& other = entries_[table_[slot] - 1];
                if (matches(other, entry.hash, names_.data() + entry.nameOffset,
                            entry.nameLength)) {
                    duplicate = true;
                    break;
                }
                slot = (slot + 1) & mask_;
            }
            if (!duplicate) {
                table_[slot] = i + 1;  // 0 marks an empty slot
            }
        }
        return true;
    }

    OwnedArray<Entry> entries_;
    size_t count_ = 0;
    OwnedArray<char> names_;
    OwnedArray<size_t> table_;
    size_t mask_ = 0;
};

void clearOutput(ItemId* output, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        output[i] = 0;
    }
}

// Shared frame of both lookups: clears the output, fixes the candidate set from the first
// input item, makes each input's search name and hands it to `findPartner`, which returns
// the partner, 0 for none, or false (through its flag) when memory ran out.
template <typename FindPartner>
bool findPartnersWith(const HostItems* items, const HostObjects* objects, const ItemId* input,
                      ItemId* output, size_t count, int32_t pairNaming, FindPartner&& findPartner) {
    if (output == nullptr || count == 0) {
        return true;
    }
    clearOutput(output, count);
    if (items == nullptr || input == nullptr) {
        return true;
    }
    const CandidateSet set = candidateSetFor(items, input[0]);
    OwnedArray<char> searchName;
    for (size_t i = 0; i < count; ++i) {
        const int64_t length =
            makeSearchName(items, objects, set.objectNames, input[i], searchName);
        if (length == kNoMemory) {
            clearOutput(output, count);
            return false;
        }
        if (length == kNoName ||
            swapSideLetter(searchName.data(), static_cast<size_t>(length), pairNaming) == 0 ||
            set.first == 0) {
            continue;
        }
        bool memoryOk = true;
        output[i] = findPartner(set, searchName.data(), static_cast<size_t>(length), memoryOk);
        if (!memoryOk) {
            clearOutput(output, count);
            return false;
        }
    }
    return true;
}

}  // namespace

char namingSeparator(int32_t pairNaming) {
    switch (pairNaming) {
        case 0:
            return '_';
        case 1:
            return '-';
        case 2:
            return ' ';
        default:
            return '\0';
    }
}

int64_t stripCopySuffix(const char* name, char* out) {
    if (name == nullptr) {
        return -1;
    }
    size_t length = std::strlen(name);
    // A duplicate suffix is " (" digits ")" after at least one character, where the digits
    // (possibly none) do not start with '0': "Arm_L (2)" -> "Arm_L", "Arm_L (02)" stays.
    if (length >= 5 && name[length - 1] == ')') {
        size_t open = length - 1;  // one past the character before the digits
        while (open > 0 && isDigit(name[open - 1])) {
            --open;
        }
        // Room for "(", the space and at least one character before it.
        if (open >= 3) {
            --open;  // the character before the digits, which must be '('
            const bool suffix = name[open] == '(' && name[open - 1] == ' ' && name[open + 1] != '0';
            if (suffix) {
                length = open - 1;  // cut just before the space
            }
        }
    }
    std::memcpy(out, name, length);
    out[length] = '\0';
    return static_cast<int64_t>(length);
}

int32_t swapSideLetter(char* buffer, size_t length, int32_t pairNaming) {
    const char separator = namingSeparator(pairNaming);
    if (buffer == nullptr || length < 2 || separator == '\0' || buffer[length - 2] != separator) {
        return 0;
    }
    char& side = buffer[length - 1];
    if (side == 'L') {
        side = 'R';
        return 1;
    }
    if (side == 'R') {
        side = 'L';
        return 1;
    }
    return 0;
}

bool findMirrorPartners(const HostItems* items, const HostObjects* objects, const ItemId* input,
                        ItemId* output, size_t count, int32_t pairNaming) {
    CandidateIndex index;
    bool built = false;
    return findPartnersWith(
        items, objects, input, output, count, pairNaming,
        [&](const CandidateSet& set, const char* name, size_t length, bool& memoryOk) -> ItemId {
            // Built on first need, so that a call in which no name follows the convention
            // asks the host for no candidate names at all.
            if (!built) {
                built = true;
                memoryOk = index.build(items, objects, set);
                if (!memoryOk) {
                    return 0;
                }
            }
            return index.find(name, length);
        });
}

bool findMirrorPartnersByWalk(const HostItems* items, const HostObjects* objects,
                              const ItemId* input, ItemId* output, size_t count,
                              int32_t pairNaming) {
    return findPartnersWith(
        items, objects, input, output, count, pairNaming,
        [&](const CandidateSet& set, const char* name, size_t, bool&) -> ItemId {
            for (ItemId candidate = set.first; candidate != 0;
                 candidate = items->itemAfter(candidate)) {
                const char* candidateText =
                    candidateName(items, objects, set.objectNames, candidate);
                if (candidateText != nullptr && std::strcmp(candidateText, name) == 0) {
                    return candidate;
                }
            }
            return 0;
        });
}

}  // namespace fennrake
