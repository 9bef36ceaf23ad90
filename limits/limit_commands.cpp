// "Limits_Copy", "Limits_Pair" and "Limits_PairFind". They change nothing directly: limits are
// written only through Layout commands, and every text sent is built from fixed channel codes,
// hex item ids and formatted numbers, never from an item's name.
#include "limits/limit_commands.h"

#include <cmath>

#include "keying/settings.h"
#include "limits/mirror.h"
#include "module/commands.h"
#include "module/host.h"
#include "module/memory.h"
#include "module/text.h"

namespace fennrake {

namespace {

// Channel codes of the limit commands, by ChannelSlot.
constexpr char kChannelCodes[9][3] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};

constexpr int kFirstRotationSlot = 3;
constexpr int kLastRotationSlot = 5;

// Long enough for "SXLimits" and two numbers of up to 15 characters each (" %.8g").
using CommandText = TextBuilder<96>;

// A text that did not fit is never sent cut short.
void send(const CommandRecord* record, const CommandText& text) {
    if (!text.overflowed()) {
        runCommand(record, text.c_str());
    }
}

void sendWithItem(const CommandRecord* record, const char* command, ItemId item) {
    char hex[9];
    formatItemHex(item, hex);
    CommandText text;
    text.append(command).append(hex);
    send(record, text);
}

// "Limit<code>": switches the selected item's limit of the slot on when off, off when on.
void sendToggle(const CommandRecord* record, int slot) {
    CommandText text;
    text.append("Limit").append(kChannelCodes[slot]);
    send(record, text);
}

// "<code>Limits <min> <max>", the numbers as " %.8g" gives them in the C locale.
void sendRange(const CommandRecord* record, int slot, double min, double max) {
    CommandText text;
    text.append(kChannelCodes[slot]).append("Limits ");
    text.appendGeneral(min, 8).append(" ").appendGeneral(max, 8);
    send(record, text);
}

void rotationsToDegrees(double* min, double* max) {
    for (int s = kFirstRotationSlot; s <= kLastRotationSlot; ++s) {
        min[s] *= kDegreesPerRadian;
        max[s] *= kDegreesPerRadian;
    }
}

// Mirrors limits (rotations still in radians) across the plane X = 0 and turns rotations into
// degrees: X, heading and bank swap ends and change sign, pitch keeps its sign, the rest stays.
// Negation flips the sign bit, so a zero limit becomes -0.
void mirrorAcrossX(double* min, double* max) {
    const double minX = min[0];
    const double maxX = max[0];
    min[0] = -maxX;
    max[0] = -minX;
    for (int s : {3, 5}) {
        const double low = min[s];
        const double high = max[s];
        min[s] = -(high * kDegreesPerRadian);
        max[s] = -(low * kDegreesPerRadian);
    }
    min[4] = min[4] * kDegreesPerRadian;
    max[4] = max[4] * kDegreesPerRadian;
}

// The selection as it stood when the command began, copied before anything is sent (the host
// changes its own list while targets are selected). `extra` entries follow the copy, for the
// command's own working lists. Empty when memory ran out.
OwnedArray<ItemId> copySelection(const Selection& selection, size_t extra) {
    OwnedArray<ItemId> list = OwnedArray<ItemId>::allocate(selection.count + extra, true);
    if (list) {
        for (size_t i = 0; i < selection.count; ++i) {
            list[i] = selection[i];
        }
    }
    return list;
}

// The two services every limit command needs, looked up in this order; false when either is
// missing.
bool lookupLimitServices(GlobalLookup globalLookup, const HostInterfaceState*& state,
                         const HostItems*& items) {
    state = lookupService<HostInterfaceState>(globalLookup, FENNRAKE_SERVICE_INTERFACE);
    if (state == nullptr) {
        return false;
    }
    items = lookupService<HostItems>(globalLookup, FENNRAKE_SERVICE_ITEMS);
    return items != nullptr;
}

int32_t limitsCopy(GlobalLookup globalLookup, const CommandRecord* record) {
    const HostInterfaceState* state = nullptr;
    const HostItems* items = nullptr;
    if (!lookupLimitServices(globalLookup, state, items)) {
        return kActivationNoService;
    }
    const Selection selection = readSelection(state);
    if (selection.count < 2) {
        return kActivationDone;
    }
    const OwnedArray<ItemId> list = copySelection(selection, 0);
    if (!list) {
        return kActivationDone;
    }
    const size_t n = selection.count;
    const LimitsRun run = limitsRunFor(record, items, hostBuild(globalLookup));

    // The last selected item is the source; its own limits are not touched.
    double min[9] = {};
    double max[9] = {};
    const uint32_t sourceMask = run.reader(items, list[n - 1], min, max);
    rotationsToDegrees(min, max);
    for (size_t i = 0; i + 1 < n; ++i) {
        writeLimitsTo(run, list[i], min, max, sourceMask);
    }
    restoreSelection(record, list.data(), n);
    return kActivationDone;
}

int32_t limitsPair(GlobalLookup globalLookup, const CommandRecord* record) {
    const HostInterfaceState* state = nullptr;
    const HostItems* items = nullptr;
    if (!lookupLimitServices(globalLookup, state, items)) {
        return kActivationNoService;
    }
    const Selection selection = readSelection(state);
    if (selection.count < 2) {
        return kActivationDone;
    }
    const size_t n = selection.count;
    const size_t pairs = n / 2;
    // One block: the selection, then the pairs' sources, then their partners.
    OwnedArray<ItemId> list = copySelection(selection, 2 * pairs);
    if (!list) {
        return kActivationDone;
    }
    ItemId* sources = list.data() + n;
    ItemId* partners = sources + pairs;
    // Pairs are counted from the end of the selection: each item gets the mirrored limits of
    // the item selected right after it; with an odd count the first item has no pair.
    for (size_t k = 0; k < pairs; ++k) {
        sources[k] = list[n - 1 - 2 * k];
        partners[k] = list[n - 2 - 2 * k];
    }
    sendMirroredLimits(globalLookup, record, items, sources, partners, pairs);
    restoreSelection(record, list.data(), n);
    return kActivationDone;
}

int32_t limitsPairFind(GlobalLookup globalLookup, const CommandRecord* record) {
    const HostInterfaceState* state = nullptr;
    const HostItems* items = nullptr;
    if (!lookupLimitServices(globalLookup, state, items)) {
        return kActivationNoService;
    }
    const auto* objects = lookupService<HostObjects>(globalLookup, FENNRAKE_SERVICE_OBJECTS);
    if (objects == nullptr) {
        return kActivationNoService;
    }
    const Selection selection = readSelection(state);
    if (selection.empty()) {
        return kActivationDone;
    }
    const size_t n = selection.count;
    // One block: the selection, then its partners (n + 1 entries).
    OwnedArray<ItemId> list = copySelection(selection, n + 1);
    if (!list) {
        return kActivationDone;
    }
    ItemId* partners = list.data() + n;
    // The naming convention last chosen in the keying dialog. When the lookup runs out of
    // memory every partner is 0 and nothing but the selection restore is sent.
    findMirrorPartners(items, objects, list.data(), partners, n, keyingSettings().pairNaming());
    sendMirroredLimits(globalLookup, record, items, list.data(), partners, n);
    restoreSelection(record, list.data(), n);
    return kActivationDone;
}

}  // namespace

LimitsRun limitsRunFor(const CommandRecord* record, const HostItems* items, int32_t hostBuild) {
    LimitsRun run{record, items, selectLimitsReader(hostBuild), 0, 8};
    if (hostBuild < kBuildAllLimits) {
        run.firstSlot = kFirstRotationSlot;
        run.lastSlot = kLastRotationSlot;
    }
    return run;
}

void formatItemHex(ItemId item, char* out) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto low = static_cast<uint32_t>(item);
    for (int i = 0; i < 8; ++i) {
        out[i] = kDigits[(low >> (28 - 4 * i)) & 0xFu];
    }
    out[8] = '\0';
}

void writeLimitsTo(const LimitsRun& run, ItemId target, const double* min, const double* max,
                   uint32_t sourceMask) {
    sendWithItem(run.record, "SelectItem ", target);
    // The target's on/off state as it is now: each slot is switched on to take the values and
    // switched off again afterwards when the source's limit is off.
    const uint32_t targetMask = run.reader(run.items, target, nullptr, nullptr);
    for (int s = run.firstSlot; s <= run.lastSlot; ++s) {
        // Limits that are not finite numbers (a broken host answer) cannot be written as a
        // command Layout accepts: the target's limit of that slot is left as it is.
        if (!std::isfinite(min[s]) || !std::isfinite(max[s])) {
            continue;
        }
        if (((targetMask >> s) & 1u) == 0) {
            sendToggle(run.record, s);
        }
        sendRange(run.record, s, min[s], max[s]);
        if (((sourceMask >> s) & 1u) == 0) {
            sendToggle(run.record, s);
        }
    }
}

void restoreSelection(const CommandRecord* record, const ItemId* list, size_t n) {
    if (list == nullptr || n == 0) {
        return;
    }
    sendWithItem(record, "SelectItem ", list[n - 1]);
    for (size_t k = n - 1; k-- > 0;) {
        sendWithItem(record, "AddToSelection ", list[k]);
    }
}

void sendMirroredLimits(GlobalLookup globalLookup, const CommandRecord* record,
                        const HostItems* items, const ItemId* sources, const ItemId* partners,
                        size_t count) {
    if (count == 0 || sources == nullptr || partners == nullptr) {
        return;
    }
    OwnedArray<MirroredLimits> records = OwnedArray<MirroredLimits>::allocate(count, true);
    if (!records) {
        return;
    }
    const LimitsRun run = limitsRunFor(record, items, hostBuild(globalLookup));
    // Every source is read before anything is sent, so that two items that are each other's
    // partners exchange their limits instead of one copying the other's new ones back.
    for (size_t i = 0; i < count; ++i) {
        if (partners[i] == 0) {
            continue;
        }
        MirroredLimits& limits = records[i];
        limits.mask = run.reader(items, sources[i], limits.min, limits.max);
        mirrorAcrossX(limits.min, limits.max);
    }
    for (size_t i = 0; i < count; ++i) {
        if (partners[i] != 0) {
            writeLimitsTo(run, partners[i], records[i].min, records[i].max, records[i].mask);
        }
    }
}

int32_t activateLimitsCopy(int32_t, GlobalLookup globalLookup, void* commandRecord, void*) {
    return limitsCopy(globalLookup, static_cast<const CommandRecord*>(commandRecord));
}

int32_t activateLimitsPair(int32_t, GlobalLookup globalLookup, void* commandRecord, void*) {
    return limitsPair(globalLookup, static_cast<const CommandRecord*>(commandRecord));
}

int32_t activateLimitsPairFind(int32_t, GlobalLookup globalLookup, void* commandRecord, void*) {
    return limitsPairFind(globalLookup, static_cast<const CommandRecord*>(commandRecord));
}

}  // namespace fennrake
