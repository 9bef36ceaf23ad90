// Fuzzes the mirror-pair lookup: arbitrary item names (any bytes), kinds, name selectors and
// naming conventions, over a tiny host written here. Both the indexed lookup and the walking
// one must agree with an independent model of the naming rules.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "limits/mirror.h"

namespace {

struct FakeItem {
    ItemId id;
    std::string name;
    bool nullName;
    std::string altName;
    bool nullAltName;
    int32_t selector;
};

std::vector<FakeItem> items;  // in host order

const FakeItem* find(ItemId id) {
    for (const FakeItem& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}
int32_t kindOf(ItemId id) {
    return static_cast<int32_t>((id & 0xFFFFFFFFu) >> 28);
}
ItemId ownerOf(ItemId bone) {
    return 0x10000000u | (bone & 0xFFFFu);
}

// The host's walk: items of one kind in host order; bones only of the asked owner.
ItemId walkFrom(size_t start, int32_t kind, ItemId owner) {
    for (size_t i = start; i < items.size(); ++i) {
        if (kindOf(items[i].id) == kind && (owner == 0 || ownerOf(items[i].id) == owner))
            return items[i].id;
    }
    return 0;
}
ItemId walkOwner = 0;
ItemId firstItemOfKind(int32_t kindCode, ItemId owner) {
    walkOwner = kindCode + 1 == 4 ? owner : 0;
    return walkFrom(0, kindCode + 1, walkOwner);
}
ItemId itemAfter(ItemId id) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id)
            return walkFrom(i + 1, kindOf(id), kindOf(id) == 4 ? walkOwner : 0);
    std::abort();  // the module asked about an item the host never gave it
}
const char* itemName(ItemId id) {
    const FakeItem* item = find(id);
    if (item == nullptr)
        std::abort();
    return item->nullName ? nullptr : item->name.c_str();
}
const char* altName(ItemId id) {
    const FakeItem* item = find(id);
    if (item == nullptr)
        std::abort();
    return item->nullAltName ? nullptr : item->altName.c_str();
}
int32_t nameSelector(ItemId id) {
    const FakeItem* item = find(id);
    if (item == nullptr)
        std::abort();
    return item->selector;
}

// ---- The model: the naming rules written out plainly ----

std::string stripSuffix(const std::string& name) {
    // name = stem + " (" + digits + ")" with a non-empty stem, digits not starting with '0'.
    if (name.size() < 5 || name.back() != ')')
        return name;
    size_t i = name.size() - 1;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9')
        --i;
    const std::string digits = name.substr(i, name.size() - 1 - i);
    if (i < 3 || name[i - 1] != '(' || name[i - 2] != ' ')
        return name;
    if (!digits.empty() && digits[0] == '0')
        return name;
    return name.substr(0, i - 2);
}

bool swapSide(std::string& name, int32_t naming) {
    const char separators[] = {'_', '-', ' '};
    if (naming < 0 || naming > 2 || name.size() < 2)
        return false;
    if (name[name.size() - 2] != separators[naming])
        return false;
    char& side = name.back();
    if (side != 'L' && side != 'R')
        return false;
    side = side == 'L' ? 'R' : 'L';
    return true;
}

ItemId modelPartner(ItemId input, ItemId firstInput, int32_t naming) {
    const int32_t kind = kindOf(firstInput);
    const bool objects = kind == 1;
    const FakeItem* self = find(input);
    const bool useAlt = objects && self->selector == 0;
    if (useAlt ? self->nullAltName : self->nullName)
        return 0;
    std::string search = useAlt ? self->altName : stripSuffix(self->name);
    if (search.size() < 2 || !swapSide(search, naming))
        return 0;
    for (const FakeItem& c : items) {
        if (kind == 0 || kindOf(c.id) != kind)
            continue;
        if (kind == 4 && ownerOf(c.id) != ownerOf(firstInput))
            continue;
        const bool candidateAlt = objects && c.selector == 0;
        if (candidateAlt ? c.nullAltName : c.nullName)
            continue;
        if ((candidateAlt ? c.altName : c.name) == search)
            return c.id;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const int32_t naming = in.byte() % 4;  // 3 names no convention
    const size_t itemCount = 1 + in.byte() % 12;
    items.clear();
    uint32_t serial[5] = {};
    for (size_t i = 0; i < itemCount; ++i) {
        const uint8_t shape = in.byte();
        FakeItem item{};
        const int32_t kind = (shape & 3) == 0 ? 1 : (shape & 3) == 1 ? 2 : 4;
        const uint32_t n = ++serial[kind];
        if (kind == 4) {
            // A bone of one of the first four objects, which need not exist.
            item.id = 0x40000000u | (n << 16) | (1u + ((shape >> 2) & 3u));
        } else {
            item.id = (static_cast<uint32_t>(kind) << 28) | n;
        }
        item.nullName = (shape & 0x10) != 0 && (shape & 0x20) != 0;
        item.nullAltName = (shape & 0x40) != 0;
        item.selector = (shape & 0x80) != 0 ? 0 : 1;
        // Names: the side letters, separators and suffix characters are frequent.
        const std::string alphabet = "LR_- ()0129Ax";
        std::string name = in.text(24);
        for (char& c : name) {
            if ((static_cast<unsigned char>(c) & 0x80) == 0)
                c = alphabet[static_cast<unsigned char>(c) % alphabet.size()];
        }
        item.name = name;
        item.altName = in.text(8);
        for (char& c : item.altName)
            c = alphabet[static_cast<unsigned char>(c) % alphabet.size()];
        // Most names are made from an earlier item's, with its side letter swapped, a copy
        // suffix added (" (0)", " ()", " (12)") or both, so that partners and near-partners
        // meet, which independent random names rarely do.
        const uint8_t derive = in.byte();
        const int how = derive % 4;  // 0: a name of its own; bit 0: swap; bit 1: suffix
        if (i > 0 && how != 0) {
            const FakeItem& base = items[(derive / 4) % i];
            item.name = base.name;
            item.altName = base.altName;
            if ((how & 1) != 0) {
                for (std::string* text : {&item.name, &item.altName}) {
                    if (!text->empty() && (text->back() == 'L' || text->back() == 'R'))
                        text->back() = text->back() == 'L' ? 'R' : 'L';
                }
            }
            if ((how & 2) != 0) {
                std::string digits = in.text(3);
                for (char& c : digits)
                    c = "0129"[static_cast<unsigned char>(c) % 4];
                item.name += " (" + digits + ")";
            }
        }
        // No zero bytes inside a name: the host's texts are zero-terminated.
        for (char& c : item.name)
            if (c == '\0')
                c = 'L';
        for (char& c : item.altName)
            if (c == '\0')
                c = 'R';
        items.push_back(item);
    }
    std::vector<ItemId> input;
    const size_t inputCount = 1 + in.byte() % itemCount;
    for (size_t i = 0; i < inputCount; ++i)
        input.push_back(items[in.byte() % itemCount].id);

    HostItems hostItems{};
    hostItems.firstItemOfKind = &firstItemOfKind;
    hostItems.itemAfter = &itemAfter;
    hostItems.itemName = &itemName;
    HostObjects hostObjects{&altName, &nameSelector};

    std::vector<ItemId> indexed(inputCount + 1, 7), walked(inputCount + 1, 7);
    if (!fennrake::findMirrorPartners(&hostItems, &hostObjects, input.data(), indexed.data(),
                                      inputCount, naming) ||
        !fennrake::findMirrorPartnersByWalk(&hostItems, &hostObjects, input.data(), walked.data(),
                                            inputCount, naming)) {
        std::abort();  // nothing fails allocations here
    }
    for (size_t i = 0; i < inputCount; ++i) {
        const ItemId expected = modelPartner(input[i], input[0], naming);
        if (indexed[i] != expected || walked[i] != expected)
            std::abort();
    }
    if (indexed[inputCount] != 7 || walked[inputCount] != 7)
        std::abort();  // wrote past count
    return 0;
}
