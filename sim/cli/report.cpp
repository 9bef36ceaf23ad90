/*
 * Finds what differs between two states of a scene and writes it as text or JSON. A ChangeSet
 * links the two halves: compareSnapshots, compareWithScene and compareWithJournal fill it, and
 * printChanges, changesJson and writeChangesJson read it. The first two go through the paired
 * items, while the journal route looks only at the channels and limits the journal recorded. All
 * three end in collectKeyChanges and compareLimits, so a change is judged alike on each route. The
 * earlier state has to be captured before the scene is edited. Rotations are turned into degrees
 * only when written.
 */
#include "sim/cli/report.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "sim/cli/text_decode.h"

namespace fennrake_host {

namespace {

// The order matters: isRotation takes slots 3 to 5 as the angles, and compareLimits splits a slot
// into a group (slot / 3) and an axis (slot % 3).
constexpr const char* kSlotNames[9] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};
constexpr double kDegreesPerRadian = 57.29577951308232;

bool isRotation(int slot) {
    return slot >= 3 && slot <= 5;
}

// A channel value as an animator reads it: rotations in degrees.
std::string channelValue(int slot, double value) {
    // A stored rotation of pi/2 reads "90 deg"; other channels are shown as stored, without a
    // unit.
    return isRotation(slot) ? shortNumber(value * kDegreesPerRadian) + " deg" : shortNumber(value);
}

// The frame is not rounded to a whole one: at 30 frames a second, 0.5 s gives "frame 15 (0.5 s)"
// and 0.51 s gives "frame 15.3 (0.51 s)".
std::string timeText(double time, double frameRate) {
    return "frame " + shortNumber(time * frameRate) + " (" + shortNumber(time) + " s)";
}

// Returns null for a number without a name, which leaves the fallback to shapeLabel: 2, for one,
// becomes "shape 2" there.
const char* shapeText(int32_t shape) {
    switch (shape) {
        case 0:
            return "TCB";
        case 1:
            return "Hermite";
        case 3:
            return "Linear";
        case 4:
            return "Stepped";
        case 5:
            return "Bezier";
        default:
            return nullptr;
    }
}

std::string shapeLabel(int32_t shape) {
    const char* name = shapeText(shape);
    return name != nullptr ? name : "shape " + std::to_string(shape);
}

// The attributes of a key besides its value, only where they differ.
std::string attributeChanges(const sim::KeyData& before, const sim::KeyData& after) {
    std::string text;
    // Puts a comma before each part but the first, giving for example "Linear -> TCB, tension 0 ->
    // 0.5". If nothing is added the text stays empty, which printChanges takes as nothing to show.
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (before.shape != after.shape) {
        add(shapeLabel(before.shape) + " -> " + shapeLabel(after.shape));
    }
    const std::pair<const char*, std::pair<double, double>> numbers[] = {
        {"tension", {before.tension, after.tension}},
        {"continuity", {before.continuity, after.continuity}},
        {"bias", {before.bias, after.bias}},
    };
    for (const auto& [name, values] : numbers) {
        // Compared exactly but printed with six significant digits, so a very small change is
        // still listed although both sides read the same.
        if (values.first != values.second) {
            add(std::string(name) + " " + shortNumber(values.first) + " -> " +
                shortNumber(values.second));
        }
    }
    // Only the fact is told here; the JSON forms carry the parameters themselves, for shapes 1 and
    // 5.
    if (before.params != after.params) {
        add("curve parameters changed");
    }
    return text;
}

std::string keyText(int slot, const sim::KeyData& key) {
    return channelValue(slot, key.value) + " " + shapeLabel(key.shape);
}

// Appends one KeyChange for each key time at which the two lists differ. Keys are paired by time
// alone, so a key moved from 1 s to 1.5 s comes out as two changes: removed at 1 s and added at
// 1.5 s.
void collectKeyChanges(ChangeSet& changes, const std::string& item, int slot,
                       const std::vector<sim::KeyData>& before,
                       const std::vector<sim::KeyData>& after) {
    // Both are in time order: a channel whose keys are all the same has nothing to report,
    // which is most channels, found without the map below.
    if (std::equal(before.begin(), before.end(), after.begin(), after.end())) {
        return;
    }
    // Key times are matched exactly, as the host matches them.
    std::map<double, std::pair<const sim::KeyData*, const sim::KeyData*>> byTime;
    // The map holds pointers into both vectors, which therefore must not change until the loop
    // below is done. If one list has two keys at the same time, the later one stands.
    for (const sim::KeyData& key : before) {
        byTime[key.time].first = &key;
    }
    for (const sim::KeyData& key : after) {
        byTime[key.time].second = &key;
    }
    // The map runs in rising time, which gives the report its order within a channel. Each entry
    // was made by a key, so old and now are never both null, and each KeyChange has at least one
    // side.
    for (const auto& [time, keys] : byTime) {
        const auto& [old, now] = keys;
        if (old != nullptr && now != nullptr && *old == *now) {
            continue;
        }
        KeyChange change;
        change.item = item;
        change.slot = slot;
        change.time = time;
        if (old != nullptr) {
            change.before = *old;
        }
        if (now != nullptr) {
            change.after = *now;
        }
        changes.keys.push_back(std::move(change));
    }
}

// The keys of every channel slot of two states of an item; `keysBefore(slot)` and
// `keysAfter(slot)` give the keys of a slot below the counts.
template <typename Before, typename After>
void compareItems(ChangeSet& changes, const std::string& label, size_t slotsBefore,
                  size_t slotsAfter, const Before& keysBefore, const After& keysAfter) {
    // The larger count is used so that channels only one state has are reported too. With 3 slots
    // before and 9 after, slots 3 to 8 are compared with an empty list and their keys come out as
    // added. The callbacks are not called for a slot at or beyond their own count.
    const size_t slots = std::max(slotsBefore, slotsAfter);
    for (size_t slot = 0; slot < slots; ++slot) {
        collectKeyChanges(changes, label, static_cast<int>(slot),
                          slot < slotsBefore ? keysBefore(slot) : std::vector<sim::KeyData>{},
                          slot < slotsAfter ? keysAfter(slot) : std::vector<sim::KeyData>{});
    }
}

// Reads only the limits of both states and the label of the later one, so a caller may leave the
// other fields unset, as compareWithJournal does.
void compareLimits(ChangeSet& changes, const SceneSnapshot::ItemState& old,
                   const SceneSnapshot::ItemState& now) {
    for (int slot = 0; slot < 9; ++slot) {
        // Slot 4, for example, is group 1, axis 1: the limit of P.
        const auto& before = old.limits[slot / 3][slot % 3];
        const auto& after = now.limits[slot / 3][slot % 3];
        if (!(before == after)) {
            changes.limits.push_back({now.label, slot, before, after});
        }
    }
}

// The value of a channel in the units of the scene files: rotations in degrees.
double fileValue(int slot, double value) {
    // Not rounded, unlike channelValue, so the JSON keeps the full precision of the number.
    return isRotation(slot) ? value * kDegreesPerRadian : value;
}

// A missing key becomes JSON null, which is how a reader tells an added or removed key from an
// altered one. Tension, continuity and bias are written only for shape 0 and params only for
// shapes 1 and 5, so a change to one of them under another shape shows up as two equal objects.
nlohmann::json keyJson(int slot, const std::optional<sim::KeyData>& key) {
    if (!key) {
        return nullptr;
    }
    nlohmann::json json = {{"value", fileValue(slot, key->value)},
                           {"shape", shapeLabel(key->shape)}};
    if (key->shape == 0) {
        json["tension"] = key->tension;
        json["continuity"] = key->continuity;
        json["bias"] = key->bias;
    }
    if (key->shape == 1 || key->shape == 5) {
        json["params"] = key->params;
    }
    return json;
}

nlohmann::json limitJson(int slot, const sim::AxisLimit& limit) {
    return {{"enabled", limit.enabled},
            {"min", fileValue(slot, limit.min)},
            {"max", fileValue(slot, limit.max)}};
}

// Gives for example "on [-90 deg, 90 deg]". The range is shown for a disabled limit as well, since
// compareLimits also reports a change to the range alone.
std::string limitText(int slot, const sim::AxisLimit& limit) {
    return std::string(limit.enabled ? "on" : "off") + " [" + channelValue(slot, limit.min) + ", " +
           channelValue(slot, limit.max) + "]";
}

}  // namespace

// Stores time, value and shape for each key, and the seven other numbers only for keys where one
// of them is not zero, which saves memory when few keys use them.
PackedKeys::PackedKeys(const sim::Envelope& envelope) {
    keys_.reserve(envelope.size());
    for (const sim::Envelope::Node* node = envelope.first(); node != nullptr;
         node = sim::Envelope::next(node)) {
        const sim::KeyData& key = sim::Envelope::data(node);
        const std::array<double, 7> rest = {key.tension,   key.continuity, key.bias,
                                            key.params[0], key.params[1],  key.params[2],
                                            key.params[3]};
        // By the bits, so that a -0 comes back as -0.
        const bool none = std::all_of(rest.begin(), rest.end(), [](double value) {
            return std::bit_cast<uint64_t>(value) == 0;
        });
        if (!none) {
            // Has to come before the key is stored: the key notes the size of extras_ after this
            // push, an index counted from 1. The first key with extras gets 1 and finds them at
            // extras_[0]; 0 is left free to mean none.
            extras_.push_back({key.tension, key.continuity, key.bias, key.params});
        }
        keys_.push_back(
            {key.time, key.value, key.shape, none ? 0 : static_cast<uint32_t>(extras_.size())});
    }
}

// The reverse of the constructor. With extra at 0 the seven numbers keep the defaults of KeyData,
// so the round trip is exact only while those defaults are zero.
sim::KeyData PackedKeys::keyAt(const Key& packed) const {
    sim::KeyData key;
    key.time = packed.time;
    key.value = packed.value;
    key.shape = packed.shape;
    if (packed.extra != 0) {
        const Extra& extra = extras_[packed.extra - 1];
        key.tension = extra.tension;
        key.continuity = extra.continuity;
        key.bias = extra.bias;
        key.params = extra.params;
    }
    return key;
}

// Keeps the order of the envelope the keys came from, which the quick comparison in
// collectKeyChanges needs.
std::vector<sim::KeyData> PackedKeys::unpack() const {
    std::vector<sim::KeyData> keys;
    keys.reserve(keys_.size());
    for (const Key& packed : keys_) {
        keys.push_back(keyAt(packed));
    }
    return keys;
}

// Unpacks one key at a time beside the envelope's own list and stops at the first difference, so
// no vector of keys is built. Keys are compared with KeyData's ==, the same test collectKeyChanges
// uses.
bool PackedKeys::sameAs(const sim::Envelope& envelope) const {
    if (envelope.size() != keys_.size()) {
        return false;
    }
    const sim::Envelope::Node* node = envelope.first();
    for (const Key& packed : keys_) {
        if (node == nullptr || !(sim::Envelope::data(node) == keyAt(packed))) {
            return false;
        }
        node = sim::Envelope::next(node);
    }
    return node == nullptr;
}

namespace {

// The items of a scene as a snapshot holds them, their keys only when `withKeys`.
SceneSnapshot snapshotOf(const sim::Scene& scene, bool withKeys) {
    SceneSnapshot snapshot;
    std::map<std::string, int> nameCounts;
    // Names are counted over items of every kind, so a bone that shares its name with an item that
    // is no bone counts as ambiguous too. This needs a full pass before the first label can be
    // made.
    for (const sim::Item& item : scene.items()) {
        ++nameCounts[item.name];
    }
    std::set<std::string> sharedNames;
    for (const auto& [name, count] : nameCounts) {
        if (count > 1) {
            sharedNames.insert(name);
        }
    }
    snapshot.items.reserve(scene.items().size());
    for (const sim::Item& item : scene.items()) {
        SceneSnapshot::ItemState state;
        state.id = item.id;
        state.name = item.name;
        state.label = item.name;
        // Two bones named Arm, owned by Hero and Robot, get the labels "Hero/Arm" and "Robot/Arm".
        // An owner that is not in the scene is written "?". Items that are not bones keep their
        // bare name even when it is shared.
        if (item.kind == ItemKindBone && sharedNames.count(item.name) != 0) {
            const sim::Item* owner = scene.find(item.owner);
            state.label = (owner != nullptr ? owner->name : "?") + "/" + item.name;
        }
        // Without keys, state.keys stays empty and its size says nothing of the item's channels; a
        // caller then has to take the count from the item.
        if (withKeys) {
            state.keys.reserve(item.channelCount());
            for (size_t slot = 0; slot < item.channelCount(); ++slot) {
                state.keys.emplace_back(item.envelope(static_cast<int>(slot)));
            }
        }
        state.limits = item.limits;
        snapshot.items.push_back(std::move(state));
    }
    snapshot.selection = scene.selection;
    snapshot.dynamicUpdate = scene.dynamicUpdate;
    return snapshot;
}

// Pairs the items of two snapshots and collects what differs; `compareKeys(changes, old,
// index)` adds the key changes between an earlier item and the later snapshot's item at
// `index`.
template <typename CompareKeys>
ChangeSet compareItemStates(const SceneSnapshot& before, const SceneSnapshot& after,
                            Pairing pairing, const CompareKeys& compareKeys) {
    ChangeSet changes;
    // Any pairing other than ById goes by label, which lets items match between scenes that number
    // them differently. Both snapshots have to be keyed by this same function.
    auto keyOf = [pairing](const SceneSnapshot::ItemState& item) {
        return pairing == Pairing::ById ? std::to_string(item.id) : item.label;
    };
    std::map<std::string, const SceneSnapshot::ItemState*> earlier;
    for (const auto& item : before.items) {
        // If two earlier items give the same key, the last one is kept.
        earlier[keyOf(item)] = &item;
    }
    // Holds the keys of the earlier items that found a partner. What is not in it after the first
    // loop is reported as removed.
    std::set<std::string> seen;
    // Limits after keys, each in the order of the later snapshot's items.
    for (size_t index = 0; index < after.items.size(); ++index) {
        const auto& now = after.items[index];
        const auto found = earlier.find(keyOf(now));
        if (found == earlier.end()) {
            // A new item gets only this entry: its keys and limits are not listed as changes, and
            // those of a removed item are not either.
            changes.itemsAdded.push_back(now.label);
            continue;
        }
        seen.insert(found->first);
        compareKeys(changes, *found->second, index);
    }
    for (const auto& now : after.items) {
        const auto found = earlier.find(keyOf(now));
        if (found != earlier.end()) {
            compareLimits(changes, *found->second, now);
        }
    }
    for (const auto& old : before.items) {
        if (seen.count(keyOf(old)) == 0) {
            changes.itemsRemoved.push_back(old.label);
        }
    }
    return changes;
}

}  // namespace

// The keys are packed into the snapshot by value, so it still shows the old state after the scene
// is edited.
SceneSnapshot SceneSnapshot::take(const sim::Scene& scene) {
    return snapshotOf(scene, true);
}

// Six significant digits in the shorter of plain and exponent form: 0.1 + 0.2 gives "0.3" and
// 1234567 gives "1.23457e+06". to_chars ignores the locale, so the decimal point is always a dot.
std::string shortNumber(double value) {
    if (value == 0.0) {
        return "0";  // also for -0, which reads as noise in a report
    }
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// Falls back to the id in hexadecimal when the scene has no such item: id 31 gives "item 0x1F".
std::string itemLabel(const sim::Scene& scene, ItemId id) {
    const sim::Item* item = scene.find(id);
    if (item != nullptr) {
        return printableUtf8(item->name);
    }
    char text[32];
    std::snprintf(text, sizeof text, "item 0x%llX", static_cast<unsigned long long>(id));
    return text;
}

// Checks the range, as callers may pass any number. The report functions in this namespace index
// kSlotNames directly and so need slots from 0 to 8.
const char* slotName(int slot) {
    return slot >= 0 && slot < 9 ? kSlotNames[slot] : "?";
}

// The callback gets an index rather than an item because compareWithScene shares the same pairing
// code but reads its later keys from the scene. Here the index leads back into after.items, and
// both sides are unpacked one channel at a time.
ChangeSet compareSnapshots(const SceneSnapshot& before, const SceneSnapshot& after,
                           Pairing pairing) {
    return compareItemStates(
        before, after, pairing,
        [&](ChangeSet& changes, const SceneSnapshot::ItemState& old, size_t index) {
            const SceneSnapshot::ItemState& now = after.items[index];
            compareItems(
                changes, now.label, old.keys.size(), now.keys.size(),
                [&](size_t slot) { return old.keys[slot].unpack(); },
                [&](size_t slot) { return now.keys[slot].unpack(); });
        });
}

ChangeSet compareWithScene(const SceneSnapshot& before, const sim::Scene& scene) {
    // The later state without its keys: those are read from the scene's items, one channel at
    // a time. The snapshot's items are in the order of scene.items().
    const SceneSnapshot after = snapshotOf(scene, false);
    return compareItemStates(
        before, after, Pairing::ById,
        [&](ChangeSet& changes, const SceneSnapshot::ItemState& old, size_t index) {
            // The index counts positions in the snapshot just taken, so the scene must not gain,
            // lose or reorder items while this runs.
            const sim::Item& now = scene.items().begin()[static_cast<std::ptrdiff_t>(index)];
            // Most channels are as they were: found so in place, without copying their keys.
            bool same = old.keys.size() == now.channelCount();
            // Starts only if the channel counts agree, which keeps the slot within range on both
            // sides.
            for (size_t slot = 0; same && slot < old.keys.size(); ++slot) {
                same = old.keys[slot].sameAs(now.envelope(static_cast<int>(slot)));
            }
            if (same) {
                return;
            }
            // One differing channel sends the whole item through the full comparison; the channels
            // that are equal drop out again in collectKeyChanges.
            compareItems(
                changes, after.items[index].label, old.keys.size(), now.channelCount(),
                [&](size_t slot) { return old.keys[slot].unpack(); },
                [&](size_t slot) { return now.envelope(static_cast<int>(slot)).keys(); });
        });
}

namespace {

// The labels of the items a run changed, as SceneSnapshot gives them: a bone whose name another
// item of the scene also has is OWNER/NAME. The names of all items are read only when a bone
// changed, and counted only for the names of such bones.
std::vector<std::string> changedLabels(const sim::Scene& scene,
                                       const std::vector<const sim::Item*>& changed) {
    // The views point into the names of the changed items, so those items have to stay in place
    // and keep their names until the labels are made. Each count starts at 0 and is raised in the
    // pass over the whole scene.
    std::unordered_map<std::string_view, int> boneNames;
    for (const sim::Item* item : changed) {
        if (item->kind == ItemKindBone) {
            boneNames.emplace(item->name, 0);
        }
    }
    if (!boneNames.empty()) {
        for (const sim::Item& item : scene.items()) {
            const auto found = boneNames.find(item.name);
            if (found != boneNames.end()) {
                ++found->second;
            }
        }
    }
    std::vector<std::string> labels;
    labels.reserve(changed.size());
    for (const sim::Item* item : changed) {
        const auto found =
            item->kind == ItemKindBone ? boneNames.find(item->name) : boneNames.end();
        // The bone itself was counted once, so only a count above 1 means that another item has
        // the name.
        if (found != boneNames.end() && found->second > 1) {
            const sim::Item* owner = scene.find(item->owner);
            labels.push_back((owner != nullptr ? owner->name : "?") + "/" + item->name);
        } else {
            labels.push_back(item->name);
        }
    }
    return labels;
}

}  // namespace

// The journal holds the earlier keys and limits of what was written, so the work grows with what
// the run touched and not with the size of the scene, apart from the passes over item ids and
// names. The current state is read from the scene, which therefore has to be the one the journal
// was kept for.
ChangeSet compareWithJournal(const sim::ChangeJournal& journal, const sim::Scene& scene) {
    ChangeSet changes;
    const std::vector<ItemId>& before = journal.itemsBefore();
    // The host adds and removes no items: the scene's items are those the run began with, in
    // the same order, unless the scene was edited from outside. Then they are paired by id.
    const bool sameItems =
        scene.additions() == journal.additionsBefore() && scene.items().size() == before.size();
    // The size alone would not tell: one item removed and another added leave it unchanged, which
    // is why additions() is compared as well.
    if (!sameItems) {
        std::unordered_set<ItemId> now;
        for (const sim::Item& item : scene.items()) {
            now.insert(item.id);
        }
        const std::unordered_set<ItemId> earlier(before.begin(), before.end());
        for (const sim::Item& item : scene.items()) {
            if (earlier.count(item.id) == 0) {
                changes.itemsAdded.push_back(item.name);
            }
        }
        for (ItemId id : before) {
            if (now.count(id) == 0) {
                // The item is gone, so itemLabel can give only its id, not the name it had.
                changes.itemsRemoved.push_back(itemLabel(scene, id));
            }
        }
    }
    // The items written, in the order of the items the run began with.
    std::unordered_map<ItemId, size_t> place;
    for (const auto& channel : journal.channels()) {
        place.emplace(channel.item, 0);
    }
    for (const auto& limits : journal.limits()) {
        place.emplace(limits.item, 0);
    }
    // Nothing was written, but items added or removed may already be in the result.
    if (place.empty()) {
        return changes;
    }
    // Only written items are in the map, so one pass over the ids gives each its position. With
    // ids 7, 8, 9 before the run and 9 written, place[9] becomes 2.
    for (size_t i = 0; i < before.size(); ++i) {
        const auto found = place.find(before[i]);
        if (found != place.end()) {
            found->second = i;
        }
    }
    std::vector<const sim::ChangeJournal::ChannelBefore*> channels;
    for (const auto& channel : journal.channels()) {
        channels.push_back(&channel);
    }
    // Sorts by item position, then slot, to list changes in the same order as the snapshot
    // comparisons whatever the order of writing. Pointers are sorted so that the stored keys are
    // not moved, and at() finds each item because the loops above entered them all.
    std::sort(channels.begin(), channels.end(), [&](const auto* a, const auto* b) {
        const size_t pa = place.at(a->item);
        const size_t pb = place.at(b->item);
        return pa < pb || (pa == pb && a->slot < b->slot);
    });
    std::vector<const sim::ChangeJournal::LimitsBefore*> limits;
    for (const auto& entry : journal.limits()) {
        limits.push_back(&entry);
    }
    std::sort(limits.begin(), limits.end(),
              [&](const auto* a, const auto* b) { return place.at(a->item) < place.at(b->item); });
    // Labels only for the items that still are in the scene (all of them, through the host).
    std::vector<const sim::Item*> written;
    // Maps an item's id to its index in written, and so in labels, which has the same order.
    // emplace succeeds only the first time an id is seen: channels of items A, A and B give
    // written two entries, with indices 0 and 1.
    std::unordered_map<ItemId, size_t> labelOf;
    for (const auto* channel : channels) {
        const sim::Item* item = scene.find(channel->item);
        if (item != nullptr && labelOf.emplace(item->id, written.size()).second) {
            written.push_back(item);
        }
    }
    for (const auto* entry : limits) {
        const sim::Item* item = scene.find(entry->item);
        if (item != nullptr && labelOf.emplace(item->id, written.size()).second) {
            written.push_back(item);
        }
    }
    const std::vector<std::string> labels = changedLabels(scene, written);
    for (const auto* channel : channels) {
        const sim::Item* item = scene.find(channel->item);
        // Must stay ahead of the label lookup: an item no longer in the scene was given no entry
        // in labelOf, and at() would throw.
        if (item == nullptr) {
            continue;
        }
        // A channel that was written but ended with the keys it began with adds nothing here, so
        // being in the journal does not by itself make a change.
        collectKeyChanges(changes, labels[labelOf.at(item->id)], channel->slot, channel->keys,
                          item->envelope(channel->slot).keys());
    }
    for (const auto* entry : limits) {
        const sim::Item* item = scene.find(entry->item);
        if (item == nullptr) {
            continue;
        }
        // Two bare states made only to pass through compareLimits; the old one needs no label,
        // since the label is read from the later state.
        SceneSnapshot::ItemState old;
        old.limits = entry->limits;
        SceneSnapshot::ItemState now;
        now.label = labels[labelOf.at(item->id)];
        now.limits = item->limits;
        compareLimits(changes, old, now);
    }
    return changes;
}

// Prints removed and added items first, then keys, then limits. Names go through printableUtf8
// here, on output, while the ChangeSet keeps them as they are for the JSON. Both headings are
// always printed, with "(none)" under an empty one.
void printChanges(std::ostream& out, const ChangeSet& changes, double frameRate) {
    for (const std::string& item : changes.itemsRemoved) {
        out << "Item only in the first scene: " << printableUtf8(item) << "\n";
    }
    for (const std::string& item : changes.itemsAdded) {
        out << "Item only in the second scene: " << printableUtf8(item) << "\n";
    }
    out << "Keys changed (item, channel, time, before -> after):\n";
    for (const KeyChange& change : changes.keys) {
        const int slot = change.slot;
        out << "  " << printableUtf8(change.item) << "  " << kSlotNames[slot] << "  "
            << timeText(change.time, frameRate) << "  ";
        // The order of the tests matters for the dereferences: a change has at least one side, so
        // when before is missing after is there, and the last branch has both.
        if (!change.before) {
            out << "(no key) -> " << keyText(slot, *change.after) << "  [added]\n";
        } else if (!change.after) {
            out << keyText(slot, *change.before) << " -> (no key)  [removed]\n";
        } else {
            out << channelValue(slot, change.before->value) << " -> "
                << channelValue(slot, change.after->value);
            // The values are printed even when only an attribute changed, for example "90 deg ->
            // 90 deg  (Linear -> Stepped)".
            const std::string attributes = attributeChanges(*change.before, *change.after);
            out << (attributes.empty() ? "" : "  (" + attributes + ")") << "\n";
        }
    }
    if (changes.keys.empty()) {
        out << "  (none)\n";
    }
    out << "Limits changed (item, channel, before -> after):\n";
    for (const LimitChange& change : changes.limits) {
        out << "  " << printableUtf8(change.item) << "  " << kSlotNames[change.slot] << "  "
            << limitText(change.slot, change.before) << " -> "
            << limitText(change.slot, change.after) << "\n";
    }
    if (changes.limits.empty()) {
        out << "  (none)\n";
    }
}

namespace {

// Used by both JSON writers, so that the whole document and the streamed one have the same fields.
// Time is in seconds; frame is the same moment multiplied by the frame rate, not rounded.
nlohmann::json keyChangeJson(const KeyChange& change, double frameRate) {
    return {{"item", change.item},
            {"channel", kSlotNames[change.slot]},
            {"frame", change.time * frameRate},
            {"time", change.time},
            {"before", keyJson(change.slot, change.before)},
            {"after", keyJson(change.slot, change.after)}};
}

nlohmann::json limitChangeJson(const LimitChange& change) {
    return {{"item", change.item},
            {"channel", kSlotNames[change.slot]},
            {"before", limitJson(change.slot, change.before)},
            {"after", limitJson(change.slot, change.after)}};
}

// An indent of -1 puts the value on a single line. The replace handler turns bytes that are not
// valid UTF-8 into the replacement character, where the default handler would throw and leave a
// half-written document.
std::string dumped(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Builds the whole document in memory, for callers that put it inside a larger one. The lists of
// keys and limits are always present, even empty, but itemsAdded and itemsRemoved appear only when
// they have entries, so a reader must allow for their absence.
nlohmann::json changesJson(const ChangeSet& changes, double frameRate) {
    nlohmann::json keys = nlohmann::json::array();
    for (const KeyChange& change : changes.keys) {
        keys.push_back(keyChangeJson(change, frameRate));
    }
    nlohmann::json limits = nlohmann::json::array();
    for (const LimitChange& change : changes.limits) {
        limits.push_back(limitChangeJson(change));
    }
    nlohmann::json json = {{"keys", keys}, {"limits", limits}};
    if (!changes.itemsAdded.empty()) {
        json["itemsAdded"] = changes.itemsAdded;
    }
    if (!changes.itemsRemoved.empty()) {
        json["itemsRemoved"] = changes.itemsRemoved;
    }
    return json;
}

// Writes the same content as changesJson, with the punctuation done by hand, so a new field at the
// top level has to be added in both. No newline follows the closing brace.
void writeChangesJson(std::ostream& out, const ChangeSet& changes, double frameRate) {
    // One change a line, each made and written on its own: the document is never held whole.
    out << "{\"keys\": [";
    // The comma goes before every entry but the first, so none is left hanging at the end, and an
    // empty list comes out as "[]".
    for (size_t i = 0; i < changes.keys.size(); ++i) {
        out << (i == 0 ? "\n    " : ",\n    ") << dumped(keyChangeJson(changes.keys[i], frameRate));
    }
    out << "],\n  \"limits\": [";
    for (size_t i = 0; i < changes.limits.size(); ++i) {
        out << (i == 0 ? "\n    " : ",\n    ") << dumped(limitChangeJson(changes.limits[i]));
    }
    out << "]";
    if (!changes.itemsAdded.empty()) {
        out << ",\n  \"itemsAdded\": " << dumped(changes.itemsAdded);
    }
    if (!changes.itemsRemoved.empty()) {
        out << ",\n  \"itemsRemoved\": " << dumped(changes.itemsRemoved);
    }
    out << "}";
}

// Only 0 and 2 have a meaning here; any other number, 1 and negative ones included, is shown with
// the note that the contract does not allow it.
std::string describeResult(int32_t result) {
    switch (result) {
        case 0:
            return "0 (ran)";
        case 2:
            return "2 (a host service is missing; nothing was changed)";
        default:
            return std::to_string(result) + " (not a result the host contract allows)";
    }
}

}  // namespace fennrake_host
