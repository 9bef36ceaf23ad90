// The substitute host's service tables over its scene, its command interpreter, and the
// record of everything a module passed across the boundary.
#include "sim/host.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace sim {

namespace {

// A channel group, channel or envelope handle given to the module: a small host-owned record
// naming the item and slot, so that every handle has its own address and a handle of one type
// passed where another is expected is recognised as foreign.
struct ItemHandles;

// Sixteen bytes, so that an item's nineteen tokens take few cache lines.
struct Token {
    enum class Kind : int32_t { Group, Channel, Envelope };
    Kind kind;
    int32_t slot;
    ItemHandles* record;  // the record the token is part of, which names the item

    Item* item() const;
};

struct ItemHandles {
    Item* item = nullptr;
    // The next item of the same kind, and for bones the next bone of the same object, in
    // host order.
    Item* nextOfKind = nullptr;
    Item* nextOfOwner = nullptr;
    Token group;
    std::array<Token, 9> channels;
    std::array<Token, 9> envelopes;
};

// Handle records in blocks of reserved room (never reallocated), from kFirstBlockRecords
// doubling up to kMaxBlockRecords, so that a small scene takes little and a big one few blocks.
struct HandleBlock {
    std::vector<ItemHandles> records;
};
constexpr size_t kFirstBlockRecords = 16;
constexpr size_t kMaxBlockRecords = 4096;

Item* Token::item() const {
    return record->item;
}

// The token of a record that lies exactly at `address`, or null.
Token* tokenAt(ItemHandles& h, uintptr_t address) {
    const auto offsetIn = [address](const Token* first, size_t count) -> Token* {
        const auto start = reinterpret_cast<uintptr_t>(first);
        if (address < start || address >= start + count * sizeof(Token) ||
            (address - start) % sizeof(Token) != 0) {
            return nullptr;
        }
        return const_cast<Token*>(first) + (address - start) / sizeof(Token);
    };
    if (Token* group = offsetIn(&h.group, 1))
        return group;
    if (Token* channel = offsetIn(h.channels.data(), h.channels.size()))
        return channel;
    return offsetIn(h.envelopes.data(), h.envelopes.size());
}

constexpr int32_t kMaxKeyParam = 9;
constexpr double kPi = 3.14159265358979323846;

// "Product Info": the build in bits 4 to 15, with a product code above bit 16 and a revision
// in bits 0 to 3, so that a module reading the build without shifting and masking is caught.
constexpr uintptr_t kProductCode = 0x3u << 16;
constexpr uintptr_t kProductRevision = 0x9u;

const char* const kChannelCodes[9] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};

std::string hexOf(uintptr_t value) {
    char buffer[2 + 16 + 1];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
    return "0x" + std::string(buffer, end);
}

int32_t slotOfCode(std::string_view code) {
    for (int32_t slot = 0; slot < 9; ++slot) {
        if (code == kChannelCodes[slot])
            return slot;
    }
    return -1;
}

int32_t tripleOfCode(int32_t transformCode) {
    switch (transformCode) {
        case TransformPosition:
            return Position;
        case TransformRotation:
            return Rotation;
        case TransformScale:
            return Scale;
        default:
            return -1;
    }
}

// Exactly eight hexadecimal digits (either case), as the module sends an item.
bool parseItemHex(std::string_view text, uint32_t& out) {
    if (text.size() != 8)
        return false;
    for (char c : text) {
        const bool digit =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!digit)
            return false;
    }
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// A whole decimal number without the locale; false for anything else (including non-finite).
bool parseNumber(std::string_view text, double& out) {
    if (text.empty())
        return false;
    auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
    return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(out);
}

bool parseInteger(std::string_view text, int32_t& out) {
    if (text.empty())
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    return ec == std::errc() && ptr == text.data() + text.size();
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

struct Host::Tables {
    HostMessages messages{};
    HostEnvelopes envelopes{};
    HostChannels channels{};
    HostItems items{};
    HostInterfaceState interfaceState{};
    HostObjects objects{};
    HostSceneState sceneState{};
    HostBones bones{};

    // Handle records of the scene's items, extended as items are added. They are made in
    // blocks that never move and live as long as the host, so that a new handle never takes
    // the address of one the module may still hold. A handle is recognised by address: the
    // live blocks (those of the current registration) are kept by their start address.
    std::vector<std::unique_ptr<HandleBlock>> blocks;
    std::map<uintptr_t, HandleBlock*> liveBlocks;
    HandleBlock* openBlock = nullptr;  // the live block new records go to; null: make one
    std::unordered_map<ItemId, ItemHandles*> recordsById;
    std::unordered_map<const Item*, ItemHandles*> handlesByItem;
    size_t registeredItems = 0;
    uint64_t registeredAdditions = 0;
    // First and last registered item of each kind (kinds 0 to 15), and bones per owner.
    std::array<Item*, 16> firstOfKind{};
    std::array<ItemHandles*, 16> lastOfKind{};
    std::unordered_map<ItemId, Item*> firstBoneOf;
    std::unordered_map<ItemId, ItemHandles*> lastBoneOf;
    const Item* firstRegistered = nullptr;

    // The selection as handed out (selectedItems): the scene's selection ended by 0, updated
    // in place. When it needs more room it moves to a list of twice the capacity; the
    // outgrown lists are kept in retiredSelections until the next run begins, since the module
    // may still hold them.
    std::vector<ItemId> selectionList;
    std::deque<std::vector<ItemId>> retiredSelections;
    // The ids in selectionList, for the membership test of "AddToSelection".
    std::unordered_set<ItemId> selectedIds;
    // The last bone walk began with owner 0 (all bones) rather than with one object.
    bool walkAllBones = false;
};

// Everything the C entry points need of a host; they reach it through `current`.
struct HostAccess {
    static Host* current;

    static Host::Tables& tables(Host& host) { return *host.tables_; }

    // Gives every item of the scene its handles. Items added since the last call get theirs
    // now; when items were removed or replaced, all handles are made anew (handles given out
    // before become foreign). Finding that nothing changed costs O(1).
    static void registerItems(Host& host) {
        Host::Tables& t = *host.tables_;
        ItemList& items = host.scene_.items();
        const uint64_t added = host.scene_.additions() - t.registeredAdditions;
        const bool onlyAppended = items.size() >= t.registeredItems &&
                                  items.size() - t.registeredItems == added &&
                                  (t.registeredItems == 0 || &items.front() == t.firstRegistered);
        if (onlyAppended && added == 0)
            return;
        if (!onlyAppended) {
            // The old handle records stay allocated (only forgotten), so that a new handle
            // never takes the address of one the module may still hold.
            t.liveBlocks.clear();
            t.openBlock = nullptr;
            t.recordsById.clear();
            t.handlesByItem.clear();
            t.firstOfKind = {};
            t.lastOfKind = {};
            t.firstBoneOf.clear();
            t.lastBoneOf.clear();
            t.registeredItems = 0;
        }
        t.recordsById.reserve(items.size());
        t.handlesByItem.reserve(items.size());
        for (size_t i = t.registeredItems; i < items.size(); ++i) {
            Item& item = items[i];
            ItemHandles& h = newRecord(t, items.size() - i);
            h.item = &item;
            h.group = {Token::Kind::Group, -1, &h};
            for (size_t slot = 0; slot < 9; ++slot) {
                const auto n = static_cast<int32_t>(slot);
                h.channels[slot] = {Token::Kind::Channel, n, &h};
                h.envelopes[slot] = {Token::Kind::Envelope, n, &h};
            }
            t.recordsById.emplace(item.id, &h);  // the first of equal ids wins, as in find
            t.handlesByItem[&item] = &h;
            linkInOrder(t, item, h);
        }
        t.registeredItems = items.size();
        t.registeredAdditions = host.scene_.additions();
        t.firstRegistered = items.empty() ? nullptr : &items.front();
    }

    // A fresh handle record in the open block, or in a new block with room for `wanted`
    // records (within the block sizes) when the open one is full.
    static ItemHandles& newRecord(Host::Tables& t, size_t wanted) {
        HandleBlock* block = t.openBlock;
        if (block == nullptr || block->records.size() == block->records.capacity()) {
            const size_t previous = block != nullptr ? block->records.capacity() : 0;
            const size_t room =
                std::clamp(std::max(wanted, 2 * previous), kFirstBlockRecords, kMaxBlockRecords);
            block = t.blocks.emplace_back(std::make_unique<HandleBlock>()).get();
            block->records.reserve(room);
            t.liveBlocks.emplace(reinterpret_cast<uintptr_t>(block->records.data()), block);
            t.openBlock = block;
        }
        return block->records.emplace_back();  // within the reserved room: nothing moves
    }

    // The token a handle names, when it is one of the current registration's.
    static Token* findToken(Host::Tables& t, const void* handle) {
        const auto address = reinterpret_cast<uintptr_t>(handle);
        auto it = t.liveBlocks.upper_bound(address);
        if (it == t.liveBlocks.begin())
            return nullptr;
        --it;
        std::vector<ItemHandles>& records = it->second->records;
        const size_t index = (address - it->first) / sizeof(ItemHandles);
        if (index >= records.size())
            return nullptr;
        return tokenAt(records[index], address);
    }

    static void linkInOrder(Host::Tables& t, Item& item, ItemHandles& h) {
        const auto kind = static_cast<size_t>(item.kind) & 15u;
        if (t.lastOfKind[kind] != nullptr) {
            t.lastOfKind[kind]->nextOfKind = &item;
        } else {
            t.firstOfKind[kind] = &item;
        }
        t.lastOfKind[kind] = &h;
        if (item.kind != ItemKindBone)
            return;
        auto last = t.lastBoneOf.find(item.owner);
        if (last != t.lastBoneOf.end()) {
            last->second->nextOfOwner = &item;
            last->second = &h;
        } else {
            t.firstBoneOf[item.owner] = &item;
            t.lastBoneOf[item.owner] = &h;
        }
    }

    // The handle record of the item with this id, or null when the scene has no such item.
    static ItemHandles* record(Host& host, ItemId id) {
        registerItems(host);
        Host::Tables& t = tables(host);
        auto it = t.recordsById.find(id);
        if (it != t.recordsById.end() && it->second->item->id == id)
            return it->second;
        // An id may have been edited after its item was registered (the item keeps its
        // handles): look for it in the scene itself. Every item of the scene is registered.
        Item* found = host.scene_.find(id);
        if (found == nullptr)
            return nullptr;
        ItemHandles* h = t.handlesByItem.at(found);
        t.recordsById[id] = h;
        return h;
    }

    static Item* item(Host& host, ItemId id) {
        ItemHandles* h = record(host, id);
        return h != nullptr ? h->item : nullptr;
    }

    static ItemHandles* checkedRecord(Host& host, ItemId id, const char* operation) {
        if (id == 0) {
            host.recordViolation(std::string(operation) + ": null item");
            return nullptr;
        }
        ItemHandles* found = record(host, id);
        if (found == nullptr) {
            host.recordViolation(std::string(operation) + ": unknown item " + hexOf(id));
        }
        return found;
    }

    static Item* checkedItem(Host& host, ItemId id, const char* operation) {
        ItemHandles* h = checkedRecord(host, id, operation);
        return h != nullptr ? h->item : nullptr;
    }

    static Token* token(Host& host, const void* handle, Token::Kind kind, const char* operation,
                        const char* what) {
        if (handle == nullptr) {
            host.recordViolation(std::string(operation) + ": null " + what);
            return nullptr;
        }
        registerItems(host);
        Token* t = findToken(tables(host), handle);
        if (t == nullptr || t->kind != kind) {
            host.recordViolation(std::string(operation) + ": foreign " + what + " " +
                                 hexOf(reinterpret_cast<uintptr_t>(handle)));
            return nullptr;
        }
        if (t->slot >= static_cast<int32_t>(t->item()->channelCount())) {
            host.recordViolation(std::string(operation) + ": " + what + " of a removed channel");
            return nullptr;
        }
        return t;
    }

    static Envelope* envelope(Host& host, EnvelopeHandle handle, const char* operation) {
        Token* t = token(host, handle, Token::Kind::Envelope, operation, "envelope handle");
        return t != nullptr ? &t->item()->envelope(t->slot) : nullptr;
    }

    static Envelope::Node* key(Host& host, const Envelope& envelope, KeyHandle handle,
                               const char* operation) {
        auto* node = reinterpret_cast<Envelope::Node*>(handle);
        if (node == nullptr) {
            host.recordViolation(std::string(operation) + ": null key handle");
            return nullptr;
        }
        if (!envelope.contains(node)) {
            host.recordViolation(std::string(operation) + ": stale or foreign key handle " +
                                 hexOf(reinterpret_cast<uintptr_t>(handle)));
            return nullptr;
        }
        return node;
    }

    // ---- "Info Messages 2" ----

    static void message(Message::Kind kind, const char* operation, const char* text,
                        const char* second) {
        Host* host = current;
        if (host == nullptr)
            return;
        ++host->calls.total;
        if (text == nullptr) {
            host->recordViolation(std::string(operation) + ": null text");
            return;
        }
        host->messages_.push_back(
            {kind, text, second != nullptr ? std::optional<std::string>(second) : std::nullopt});
    }
    static void showNotice(const char* text, const char* second) {
        message(Message::Kind::Notice, "showNotice", text, second);
    }
    static void showError(const char* text, const char* second) {
        message(Message::Kind::Error, "showError", text, second);
    }
    static void showWarning(const char* text, const char* second) {
        message(Message::Kind::Warning, "showWarning", text, second);
    }

    // ---- "LW Item Info 3" ----

    static ItemId firstItemOfKind(int32_t kindCode, ItemId owner) {
        Host* host = current;
        if (host == nullptr)
            return 0;
        ++host->calls.total;
        const int32_t kind = kindCode + 1;
        if (kind < 0 || kind > 15)
            return 0;  // no such kind: no item
        registerItems(*host);
        Host::Tables& t = tables(*host);
        if (kind == ItemKindBone && owner != 0) {
            if (checkedItem(*host, owner, "firstItemOfKind") == nullptr)
                return 0;
            t.walkAllBones = false;
            auto first = t.firstBoneOf.find(owner);
            return first != t.firstBoneOf.end() ? first->second->id : 0;
        }
        if (kind == ItemKindBone)
            t.walkAllBones = true;
        const Item* first = t.firstOfKind[static_cast<size_t>(kind)];
        return first != nullptr ? first->id : 0;
    }

    // Bones follow within their object, unless the walk was begun over all bones (owner 0).
    static ItemId itemAfter(ItemId id) {
        Host* host = current;
        if (host == nullptr)
            return 0;
        ++host->calls.total;
        const ItemHandles* record = checkedRecord(*host, id, "itemAfter");
        if (record == nullptr)
            return 0;
        const Item* from = record->item;
        const ItemHandles& h = *record;
        const bool withinOwner = from->kind == ItemKindBone && !tables(*host).walkAllBones;
        const Item* next = withinOwner ? h.nextOfOwner : h.nextOfKind;
        return next != nullptr ? next->id : 0;
    }

    static const char* itemName(ItemId id) {
        Host* host = current;
        if (host == nullptr)
            return nullptr;
        ++host->calls.total;
        ++host->calls.names;
        Item* item = checkedItem(*host, id, "itemName");
        if (item == nullptr || item->nullName)
            return nullptr;
        return item->name.c_str();
    }

    static int32_t readItemLimits(ItemId id, int32_t transformCode, double* min, double* max) {
        Host* host = current;
        if (host == nullptr)
            return 0;
        ++host->calls.total;
        Item* item = checkedItem(*host, id, "readItemLimits");
        const int32_t triple = tripleOfCode(transformCode);
        if (triple < 0) {
            host->recordViolation("readItemLimits: transform code " +
                                  std::to_string(transformCode));
        }
        if (item == nullptr || triple < 0) {
            // Answer harmlessly: no limit, and zeros where the module asked for values.
            for (int axis = 0; axis < 3; ++axis) {
                if (min != nullptr)
                    min[axis] = 0.0;
                if (max != nullptr)
                    max[axis] = 0.0;
            }
            return 0;
        }
        int32_t mask = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const AxisLimit& limit =
                item->limits[static_cast<size_t>(triple)][static_cast<size_t>(axis)];
            if (min != nullptr)
                min[axis] = limit.min;
            if (max != nullptr)
                max[axis] = limit.max;
            if (limit.enabled)
                mask |= 1 << axis;
        }
        return mask;
    }

    static ChannelGroupHandle itemChannelGroup(ItemId id) {
        Host* host = current;
        if (host == nullptr)
            return nullptr;
        ++host->calls.total;
        ItemHandles* record = checkedRecord(*host, id, "itemChannelGroup");
        if (record == nullptr)
            return nullptr;
        return reinterpret_cast<ChannelGroupHandle>(&record->group);
    }

    static int32_t itemLockedAxes(ItemId id, int32_t transformCode) {
        Host* host = current;
        if (host == nullptr)
            return 0;
        ++host->calls.total;
        Item* item = checkedItem(*host, id, "itemLockedAxes");
        const int32_t triple = tripleOfCode(transformCode);
        if (triple < 0) {
            host->recordViolation("itemLockedAxes: transform code " +
                                  std::to_string(transformCode));
        }
        if (item == nullptr || triple < 0)
            return 0;
        return item->lockMasks[static_cast<size_t>(triple)];
    }

    // ---- "Channel Info 2" ----

    static ChannelHandle channelAfter(ChannelGroupHandle groupHandle, ChannelHandle channelHandle) {
        Host* host = current;
        if (host == nullptr)
            return nullptr;
        ++host->calls.total;
        Token* group =
            token(*host, groupHandle, Token::Kind::Group, "channelAfter", "channel group");
        if (group == nullptr)
            return nullptr;
        Item& item = *group->item();
        int32_t nextSlot = 0;
        if (channelHandle != nullptr) {
            Token* channel =
                token(*host, channelHandle, Token::Kind::Channel, "channelAfter", "channel handle");
            if (channel == nullptr)
                return nullptr;
            if (channel->item() != &item) {
                host->recordViolation("channelAfter: channel of another item's group");
                return nullptr;
            }
            nextSlot = channel->slot + 1;
        }
        int32_t length = static_cast<int32_t>(item.channelCount());
        if (item.groupLength >= 0 && item.groupLength < length)
            length = item.groupLength;
        if (nextSlot >= length)
            return nullptr;
        return reinterpret_cast<ChannelHandle>(
            &group->record->channels[static_cast<size_t>(nextSlot)]);
    }

    static double channelValueAt(ChannelHandle channelHandle, double time) {
        Host* host = current;
        if (host == nullptr)
            return 0.0;
        ++host->calls.total;
        ++host->calls.evaluations;
        Token* channel =
            token(*host, channelHandle, Token::Kind::Channel, "channelValueAt", "channel handle");
        if (channel == nullptr)
            return 0.0;
        return channel->item()->envelope(channel->slot).evaluate(time);
    }

    static EnvelopeHandle envelopeOfChannel(ChannelHandle channelHandle) {
        Host* host = current;
        if (host == nullptr)
            return nullptr;
        ++host->calls.total;
        Token* channel = token(*host, channelHandle, Token::Kind::Channel, "envelopeOfChannel",
                               "channel handle");
        if (channel == nullptr)
            return nullptr;
        Item& item = *channel->item();
        if (item.channels[static_cast<size_t>(channel->slot)].nullEnvelope)
            return nullptr;
        return reinterpret_cast<EnvelopeHandle>(
            &channel->record->envelopes[static_cast<size_t>(channel->slot)]);
    }

    // ---- "Animation Envelopes" ----

    static double envelopeValueAt(EnvelopeHandle handle, double time) {
        Host* host = current;
        if (host == nullptr)
            return 0.0;
        ++host->calls.total;
        ++host->calls.evaluations;
        Envelope* env = envelope(*host, handle, "envelopeValueAt");
        return env != nullptr ? env->evaluate(time) : 0.0;
    }

    static KeyHandle addKey(EnvelopeHandle handle, double time, double value) {
        Host* host = current;
        if (host == nullptr)
            return nullptr;
        ++host->calls.total;
        ++host->calls.keyAdds;
        Envelope* env = envelope(*host, handle, "addKey");
        if (env == nullptr)
            return nullptr;
        if (std::isnan(time)) {
            host->recordViolation("addKey: time is not a number");
            return nullptr;
        }
        return reinterpret_cast<KeyHandle>(env->addKey(time, value));
    }

    static int32_t removeKey(EnvelopeHandle handle, KeyHandle keyHandle) {
        Host* host = current;
        if (host == nullptr)
            return 0;
        ++host->calls.total;
        ++host->calls.keyRemoves;
        Envelope* env = envelope(*host, handle, "removeKey");
        if (env == nullptr)
            return 0;
        Envelope::Node* node = key(*host, *env, keyHandle, "removeKey");
        if (node == nullptr)
            return 0;
        return env->removeKey(node) ? 1 : 0;
    }

    static KeyHandle keyAtTime(EnvelopeHandle handle, double time) {
        Host* host = current;
        if (host == nullptr)
            return nullptr;
        ++host->calls.total;
        ++host->calls.keySearches;
        Envelope* env = envelope(*host, handle, "keyAtTime");
        return env != nullptr ? reinterpret_cast<KeyHandle>(env->keyAt(time)) : nullptr;
    }

    static KeyHandle keyAfter(EnvelopeHandle handle, KeyHandle keyHandle) {
        Host* host = current;
        if (host == nullptr)
            return nullptr;
        ++host->calls.total;
        ++host->calls.keySearches;
        Envelope* env = envelope(*host, handle, "keyAfter");
        if (env == nullptr)
            return nullptr;
        if (keyHandle == nullptr)
            return reinterpret_cast<KeyHandle>(env->first());
        Envelope::Node* node = key(*host, *env, keyHandle, "keyAfter");
        return node != nullptr ? reinterpret_cast<KeyHandle>(Envelope::next(node)) : nullptr;
    }

    static KeyHandle keyBefore(EnvelopeHandle handle, KeyHandle keyHandle) {
        Host* host = current;
        if (host == nullptr)
            return nullptr;
        ++host->calls.total;
        ++host->calls.keySearches;
        Envelope* env = envelope(*host, handle, "keyBefore");
        if (env == nullptr)
            return nullptr;
        Envelope::Node* node = key(*host, *env, keyHandle, "keyBefore");
        return node != nullptr ? reinterpret_cast<KeyHandle>(Envelope::previous(node)) : nullptr;
    }

    // The key, after checking the envelope, the key and the parameter.
    static Envelope::Node* keyForParam(Host& host, Envelope*& env, EnvelopeHandle handle,
                                       KeyHandle keyHandle, int32_t param, const void* value,
                                       const char* operation) {
        env = envelope(host, handle, operation);
        if (env == nullptr)
            return nullptr;
        Envelope::Node* node = key(host, *env, keyHandle, operation);
        if (node == nullptr)
            return nullptr;
        if (param < 0 || param > kMaxKeyParam) {
            host.recordViolation(std::string(operation) + ": key parameter " +
                                 std::to_string(param));
            return nullptr;
        }
        if (value == nullptr) {
            host.recordViolation(std::string(operation) + ": null value pointer");
            return nullptr;
        }
        return node;
    }

    static double* doubleField(KeyData& data, int32_t param) {
        switch (param) {
            case KeyParamValue:
                return &data.value;
            case KeyParamTime:
                return &data.time;
            case KeyParamTension:
                return &data.tension;
            case KeyParamContinuity:
                return &data.continuity;
            case KeyParamBias:
                return &data.bias;
            default:
                return &data.params[static_cast<size_t>(param - KeyParamCurve0)];
        }
    }

    // Misbehaving host: the channel of this (already checked) envelope reports NaN key times.
    static bool reportsNanKeyTimes(Host& host, EnvelopeHandle handle) {
        const Token* t = findToken(tables(host), handle);
        return t->item()->channels[static_cast<size_t>(t->slot)].nanKeyTimes;
    }

    static int32_t readKeyParam(EnvelopeHandle handle, KeyHandle keyHandle, int32_t param,
                                void* value) {
        Host* host = current;
        if (host == nullptr)
            return 0;
        ++host->calls.total;
        ++host->calls.keyReads;
        Envelope* env = nullptr;
        Envelope::Node* node =
            keyForParam(*host, env, handle, keyHandle, param, value, "readKeyParam");
        if (node == nullptr)
            return 0;
        KeyData& data = Envelope::data(node);
        if (param == KeyParamTime && reportsNanKeyTimes(*host, handle)) {
            const double nan = std::nan("");
            std::memcpy(value, &nan, sizeof nan);
        } else if (param == KeyParamShape) {
            std::memcpy(value, &data.shape, sizeof data.shape);
        } else {
            std::memcpy(value, doubleField(data, param), sizeof(double));
        }
        return 1;
    }

    static int32_t writeKeyParam(EnvelopeHandle handle, KeyHandle keyHandle, int32_t param,
                                 const void* value) {
        Host* host = current;
        if (host == nullptr)
            return 0;
        ++host->calls.total;
        ++host->calls.keyWrites;
        Envelope* env = nullptr;
        Envelope::Node* node =
            keyForParam(*host, env, handle, keyHandle, param, value, "writeKeyParam");
        if (node == nullptr)
            return 0;
        KeyData& data = Envelope::data(node);
        if (param == KeyParamShape) {
            std::memcpy(&data.shape, value, sizeof data.shape);
            return 1;
        }
        double number = 0.0;
        std::memcpy(&number, value, sizeof number);
        if (param == KeyParamTime) {
            if (std::isnan(number)) {
                host->recordViolation("writeKeyParam: time is not a number");
                return 0;
            }
            return env->moveKey(node, number) != nullptr ? 1 : 0;
        }
        *doubleField(data, param) = number;
        return 1;
    }

    static int32_t readEnvelopeProperty(EnvelopeHandle handle, ChannelGroupHandle groupHandle,
                                        int32_t property, int32_t* value) {
        Host* host = current;
        if (host == nullptr)
            return 0;
        ++host->calls.total;
        Envelope* env = envelope(*host, handle, "readEnvelopeProperty");
        if (env == nullptr)
            return 0;
        // The group may be null (the envelope alone names the channel); a handle that is not a
        // group is misuse.
        if (groupHandle != nullptr && token(*host, groupHandle, Token::Kind::Group,
                                            "readEnvelopeProperty", "channel group") == nullptr) {
            return 0;
        }
        if (value == nullptr) {
            host->recordViolation("readEnvelopeProperty: null value pointer");
            return 0;
        }
        if (property != FENNRAKE_ENVELOPE_PROPERTY_KEYABLE)
            return 0;
        *value = env->keyable;
        return 1;
    }

    // ---- "LW Object Info 4" and "LW Bone Info 3" ----

    static const char* objectAltName(ItemId id) {
        Host* host = current;
        if (host == nullptr)
            return nullptr;
        ++host->calls.total;
        ++host->calls.names;
        Item* item = checkedItem(*host, id, "objectAltName");
        if (item == nullptr || !item->altName)
            return nullptr;
        return item->altName->c_str();
    }

    static int32_t objectNameSelector(ItemId id) {
        Host* host = current;
        if (host == nullptr)
            return 0;
        ++host->calls.total;
        Item* item = checkedItem(*host, id, "objectNameSelector");
        return item != nullptr ? item->nameSelector : 0;
    }

    static void boneInitialVector(ItemId id, int32_t transformCode, double* v) {
        Host* host = current;
        if (host == nullptr)
            return;
        ++host->calls.total;
        if (v == nullptr) {
            host->recordViolation("boneInitialVector: null vector");
            return;
        }
        v[0] = v[1] = v[2] = 0.0;
        Item* item = checkedItem(*host, id, "boneInitialVector");
        if (transformCode != TransformPosition && transformCode != TransformRotation) {
            host->recordViolation("boneInitialVector: transform code " +
                                  std::to_string(transformCode));
            return;
        }
        if (item == nullptr || item->kind != ItemKindBone)
            return;
        const std::array<double, 3>& source =
            transformCode == TransformPosition ? item->initialPosition : item->initialRotation;
        for (size_t axis = 0; axis < 3; ++axis)
            v[axis] = source[axis];
    }

    // ---- Interface and scene state ----

    // ---- The selection list ----

    // Makes room for `entries` ids (the closing 0 included) without moving the list later:
    // a list too small is replaced by one of at least twice its capacity holding the same
    // entries, and the old one is retired, not freed, so that it keeps its contents.
    static void reserveSelection(Host::Tables& t, size_t entries) {
        std::vector<ItemId>& list = t.selectionList;
        if (entries <= list.capacity())
            return;
        std::vector<ItemId> grown;
        grown.reserve(std::max({entries, 2 * list.capacity(), size_t{16}}));
        grown.assign(list.begin(), list.end());
        if (list.capacity() > 0)
            t.retiredSelections.push_back(std::move(list));
        list = std::move(grown);
    }

    // Empties the id set by erasing the listed ids one by one: clear() would walk every bucket,
    // and a set that once held a large selection keeps its buckets.
    static void forgetSelectedIds(Host::Tables& t) {
        if (t.selectedIds.empty())
            return;
        for (ItemId id : t.selectionList)
            t.selectedIds.erase(id);
    }

    // Copies the scene's selection into the list (in place when it has room) and the id set.
    static void storeSelection(Host::Tables& t, const std::vector<ItemId>& selection) {
        reserveSelection(t, selection.size() + 1);
        forgetSelectedIds(t);
        t.selectionList.clear();  // keeps the capacity: the list stays where it is
        t.selectionList.insert(t.selectionList.end(), selection.begin(), selection.end());
        t.selectionList.push_back(0);
        t.selectedIds.insert(selection.begin(), selection.end());
    }

    static bool listMatches(const Host::Tables& t, const std::vector<ItemId>& selection) {
        return t.selectionList.size() == selection.size() + 1 &&
               std::equal(selection.begin(), selection.end(), t.selectionList.begin());
    }

    // The O(1) check used between the host's own commands, which keep list and scene in step:
    // the same length and the same first and last entries.
    static bool listEndsMatch(const Host::Tables& t, const std::vector<ItemId>& selection) {
        const size_t n = selection.size();
        return t.selectionList.size() == n + 1 &&
               (n == 0 ||
                (t.selectionList[0] == selection[0] && t.selectionList[n - 1] == selection[n - 1]));
    }

    enum class SelectionCheck { Whole, EndsOnly };

    static void syncSelection(Host& host, SelectionCheck check) {
        Host::Tables& t = tables(host);
        const std::vector<ItemId>& selection = host.scene_.selection;
        const bool inStep = check == SelectionCheck::Whole ? listMatches(t, selection)
                                                           : listEndsMatch(t, selection);
        if (!inStep)
            storeSelection(t, selection);
    }

    // "SelectItem": the item alone.
    static void selectOnly(Host& host, ItemId id) {
        Host::Tables& t = tables(host);
        syncSelection(host, SelectionCheck::EndsOnly);
        host.scene_.selection.assign(1, id);
        reserveSelection(t, 2);
        forgetSelectedIds(t);
        t.selectionList.clear();
        t.selectionList.push_back(id);
        t.selectionList.push_back(0);
        t.selectedIds.insert(id);
    }

    // "AddToSelection": the item at the end, unless it is selected already.
    static void addToSelection(Host& host, ItemId id) {
        Host::Tables& t = tables(host);
        syncSelection(host, SelectionCheck::EndsOnly);
        if (!t.selectedIds.insert(id).second)
            return;
        host.scene_.selection.push_back(id);
        reserveSelection(t, t.selectionList.size() + 1);
        t.selectionList.back() = id;
        t.selectionList.push_back(0);
    }

    // Copies the scene's state into the records the module reads; the selection list is
    // updated in place when the selection changed.
    static void refreshState(Host& host, SelectionCheck check = SelectionCheck::Whole) {
        Host::Tables& t = tables(host);
        const Scene& scene = host.scene_;
        syncSelection(host, check);
        t.interfaceState.currentTime = scene.currentTime;
        t.interfaceState.selectedItems = t.selectionList.data();
        t.interfaceState.previewFirstFrame = scene.previewFirstFrame;
        t.interfaceState.previewLastFrame = scene.previewLastFrame;
        t.interfaceState.dynamicUpdate = scene.dynamicUpdate;
        t.sceneState.frameRate = scene.frameRate;
    }

    static void beginRun(Host& host) {
        host.makeCurrent();
        tables(host).retiredSelections.clear();
        refreshState(host);
    }

    static void fill(Host::Tables& t) {
        t.messages = {&showNotice, &showError, &showWarning};
        t.items.firstItemOfKind = &firstItemOfKind;
        t.items.itemAfter = &itemAfter;
        t.items.itemName = &itemName;
        t.items.readItemLimits = &readItemLimits;
        t.items.itemChannelGroup = &itemChannelGroup;
        t.items.itemLockedAxes = &itemLockedAxes;
        t.channels.channelAfter = &channelAfter;
        t.channels.channelValueAt = &channelValueAt;
        t.channels.envelopeOfChannel = &envelopeOfChannel;
        t.envelopes.envelopeValueAt = &envelopeValueAt;
        t.envelopes.addKey = &addKey;
        t.envelopes.removeKey = &removeKey;
        t.envelopes.keyAtTime = &keyAtTime;
        t.envelopes.keyAfter = &keyAfter;
        t.envelopes.keyBefore = &keyBefore;
        t.envelopes.writeKeyParam = &writeKeyParam;
        t.envelopes.readKeyParam = &readKeyParam;
        t.envelopes.readEnvelopeProperty = &readEnvelopeProperty;
        t.objects = {&objectAltName, &objectNameSelector};
        t.bones.boneInitialVector = &boneInitialVector;
    }
};

Host* HostAccess::current = nullptr;

// ---- Host ----------------------------------------------------------------------------------

Host::Host(Scene& scene) : scene_(scene), tables_(std::make_unique<Tables>()) {
    HostAccess::fill(*tables_);
    record_.hostData = this;
    record_.runCommand = &Host::runCommandEntry;
    HostAccess::refreshState(*this);
}

Host::~Host() {
    if (HostAccess::current == this)
        HostAccess::current = nullptr;
}

GlobalLookup Host::globalLookup() const {
    return &Host::lookup;
}

CommandRecord* Host::commandRecord() {
    return &record_;
}

void Host::makeCurrent() {
    HostAccess::current = this;
    HostAccess::refreshState(*this);
}

void Host::beginRun() {
    HostAccess::beginRun(*this);
}

void Host::setMissing(const std::string& serviceName, bool missing) {
    if (missing) {
        missing_.insert(serviceName);
    } else {
        missing_.erase(serviceName);
    }
}

void Host::addService(const std::string& serviceName, void* table) {
    extraServices_[serviceName] = table;
}

const std::vector<CommandEntry>& Host::commands() const {
    if (commandEntries_.size() > commandLog_.size())
        commandEntries_.clear();
    commandEntries_.reserve(commandLog_.size());
    for (size_t i = commandEntries_.size(); i < commandLog_.size(); ++i) {
        const LoggedCommand& logged = commandLog_[i];
        commandEntries_.push_back(
            {commandBytes_.substr(logged.offset, logged.length), logged.accepted});
    }
    return commandEntries_;
}

std::vector<std::string> Host::commandTexts() const {
    std::vector<std::string> texts;
    texts.reserve(commandLog_.size());
    for (const CommandEntry& entry : commands())
        texts.push_back(entry.text);
    return texts;
}

void Host::recordViolation(const std::string& what) {
    violations_.push_back(what);
}

void Host::reserveCommandLog(size_t commands, size_t bytesPerCommand) {
    commandLog_.reserve(commandLog_.size() + commands);
    commandBytes_.reserve(commandBytes_.size() + commands * bytesPerCommand);
}

void Host::clearLogs() {
    commandLog_.clear();
    commandBytes_.clear();
    commandEntries_.clear();
    messages_.clear();
    violations_.clear();
    calls = CallCounts{};
}

void* Host::lookup(const char* name, int32_t) {
    Host* host = HostAccess::current;
    if (host == nullptr)
        return nullptr;
    if (name == nullptr) {
        host->recordViolation("globalLookup: null service name");
        return nullptr;
    }
    const std::string service(name);
    if (host->missing_.count(service) != 0)
        return nullptr;
    Tables& t = *host->tables_;
    if (service == FENNRAKE_SERVICE_PRODUCT) {
        const auto build = static_cast<uintptr_t>(host->scene_.build) & 0xFFFu;
        return reinterpret_cast<void*>(kProductCode | (build << 4) | kProductRevision);
    }
    if (service == FENNRAKE_SERVICE_INTERFACE) {
        HostAccess::refreshState(*host);
        return &t.interfaceState;
    }
    if (service == FENNRAKE_SERVICE_SCENE) {
        HostAccess::refreshState(*host);
        return &t.sceneState;
    }
    if (service == FENNRAKE_SERVICE_MESSAGES)
        return &t.messages;
    if (service == FENNRAKE_SERVICE_ENVELOPES)
        return &t.envelopes;
    if (service == FENNRAKE_SERVICE_CHANNELS)
        return &t.channels;
    if (service == FENNRAKE_SERVICE_ITEMS)
        return &t.items;
    if (service == FENNRAKE_SERVICE_OBJECTS)
        return &t.objects;
    if (service == FENNRAKE_SERVICE_BONES)
        return &t.bones;
    auto extra = host->extraServices_.find(service);
    return extra != host->extraServices_.end() ? extra->second : nullptr;
}

int32_t Host::runCommandEntry(void* hostData, const char* text) {
    Host* host = HostAccess::current;
    if (host == nullptr)
        return 0;
    ++host->calls.total;
    if (hostData != host) {
        host->recordViolation("runCommand: hostData is not the host's");
        return 0;
    }
    if (text == nullptr) {
        host->recordViolation("runCommand: null command text");
        return 0;
    }
    const std::string_view command(text);
    const bool accepted = host->execute(command);
    host->commandLog_.push_back(
        {host->commandBytes_.size(), static_cast<uint32_t>(command.size()), accepted});
    host->commandBytes_.append(command);
    if (accepted)
        HostAccess::refreshState(*host, HostAccess::SelectionCheck::EndsOnly);
    return accepted ? 1 : 0;
}

// Carries out one Layout command on the scene. Returns false (and changes nothing) for a
// command the host does not know or cannot parse.
bool Host::execute(std::string_view command) {
    if (command == "Refresh")
        return true;

    if (startsWith(command, "DynamicUpdate ")) {
        int32_t value = 0;
        if (!parseInteger(command.substr(14), value))
            return false;
        scene_.dynamicUpdate = value;
        return true;
    }

    const bool select = startsWith(command, "SelectItem ");
    const bool add = startsWith(command, "AddToSelection ");
    if (select || add) {
        uint32_t id = 0;
        if (!parseItemHex(command.substr(select ? 11 : 15), id))
            return false;
        Item* item = HostAccess::item(*this, id);
        if (item == nullptr)
            return false;
        if (select) {
            HostAccess::selectOnly(*this, item->id);
        } else {
            HostAccess::addToSelection(*this, item->id);
        }
        return true;
    }

    // "Limit<code>": switches that limit of every selected item on or off.
    if (startsWith(command, "Limit") && !startsWith(command, "Limits")) {
        const int32_t slot = slotOfCode(command.substr(5));
        if (slot < 0)
            return false;
        for (ItemId id : scene_.selection) {
            if (Item* item = HostAccess::item(*this, id)) {
                AxisLimit& limit =
                    item->limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)];
                limit.enabled = !limit.enabled;
            }
        }
        return true;
    }

    // "<code>Limits <min> <max>": rotation numbers in degrees, stored in radians.
    const size_t limits = command.find("Limits ");
    if (limits != std::string_view::npos && limits > 0) {
        const int32_t slot = slotOfCode(command.substr(0, limits));
        if (slot < 0)
            return false;
        const std::string_view numbers = command.substr(limits + 7);
        const size_t space = numbers.find(' ');
        if (space == std::string_view::npos)
            return false;
        double min = 0.0;
        double max = 0.0;
        if (!parseNumber(numbers.substr(0, space), min) ||
            !parseNumber(numbers.substr(space + 1), max)) {
            return false;
        }
        if (slot / 3 == Rotation) {
            min = min * kPi / 180.0;
            max = max * kPi / 180.0;
        }
        for (ItemId id : scene_.selection) {
            if (Item* item = HostAccess::item(*this, id)) {
                AxisLimit& limit =
                    item->limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)];
                limit.min = min;
                limit.max = max;
            }
        }
        return true;
    }
    return false;
}

}  // namespace sim
