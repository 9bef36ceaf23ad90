/*
 * Moves pending items into a Scene one by one, testing each against the format's rules before the
 * scene changes for it. An item is built at once when the frame rate is known and nothing waits;
 * otherwise it joins a queue that the closing step builds in file order. Each build updates
 * tallies of object names, items per kind and bones per owner, and later builds judge by them, so
 * order matters. The closing step has to come after the last item: it tests owner names against
 * the whole scene and then resolves the selection. A failure gives a path and a reason, and items
 * built earlier stay in the scene.
 */
#include "sim/formats/scene_builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace sim {

namespace {

std::string itemPath(size_t index) {
    return "items[" + std::to_string(index) + "]";
}

// The path follows the form the file used: key 0 of slot 3 in item 2 is
// items[2].channels.H.keys[0] in the object form and items[2].channels.H[0] otherwise.
std::string keyPath(const PendingItem& item, int slot, size_t key) {
    const PendingChannel& channel = item.channels[static_cast<size_t>(slot)];
    return itemPath(item.index) + ".channels." + channelName(slot) +
           (channel.objectForm ? ".keys[" : "[") + std::to_string(key) + "]";
}

// Without a precision, to_chars writes the fewest digits that read back to the same double, at
// most 24 characters, so the buffer always suffices. It writes no NUL, hence the end pointer.
std::string shortest(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

// One PendingItem can serve for many items, also after addItem has moved from it. A field left out
// here would carry its value into the next item.
void PendingItem::reset(size_t itemIndex) {
    index = itemIndex;
    kind = -1;
    hasName = hasOwner = hasVectors = false;
    name.clear();
    owner.clear();
    altName.reset();
    nameSelector = 1;
    for (PendingChannel& channel : channels) {
        channel.given = channel.objectForm = false;
        channel.keyable = 1;
        channel.keys.clear();
    }
    limits = {};
    lockMasks = {};
    initialPosition = {};
    initialRotation = {};
    nullName = false;
    // build takes 0 or more as an entry, and the member's own initial value is 0, so an item needs
    // a reset before it is filled.
    nullEnvelopeAt.fill(-1);
    hasGroupLength = false;
    groupLength = -1;
}

// A deferred item is moved from, so the caller must reset it before reuse. True then means only
// that it was kept; its errors come out of finish.
bool SceneBuilder::addItem(PendingItem& item, ReadFailure& failure) {
    // Once one item waits, later ones wait too, even after the frame rate arrives. Otherwise a
    // bone could be built before the owner that precedes it in the file.
    if (!timingKnown_ || !deferred_.empty()) {
        deferred_.push_back(std::move(item));
        return true;
    }
    return build(item, failure);
}

// Frame times from the frame rate; then one key per time in each channel.
bool SceneBuilder::keyTimes(PendingItem& item, ReadFailure& failure) const {
    for (int slot = 0; slot < 9; ++slot) {
        std::vector<PendingKey>& keys = item.channels[static_cast<size_t>(slot)].keys;
        bool ordered = true;
        for (size_t k = 0; k < keys.size(); ++k) {
            PendingKey& key = keys[k];
            if (key.byFrame) {
                if (!scene_rules::frameTime(key.frame, secondsPerFrame_, key.key.time)) {
                    failure = {keyPath(item, slot, k) + ".frame",
                               "the time of frame " + std::to_string(key.frame) +
                                   " is not finite at this frame rate"};
                    return false;
                }
                key.byFrame = false;
            }
            // Strictly rising times cannot repeat, so such a channel skips the sort below. An
            // equal or earlier time clears the flag for good.
            ordered = ordered && (k == 0 || keys[k - 1].key.time < key.key.time);
        }
        if (ordered) {
            continue;
        }
        // The envelope holds one key per time (-0 and 0 are one time); a second key would
        // silently replace the first. Named: the earliest key in the file that repeats a time.
        std::vector<size_t> order(keys.size());
        for (size_t k = 0; k < order.size(); ++k) {
            order[k] = k;
        }
        // Sorts indices so that file positions survive. Equal times go by index: times 2, 1, 2
        // give the order 1, 0, 2.
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const double ta = keys[a].key.time;
            const double tb = keys[b].key.time;
            return ta < tb || (!(tb < ta) && a < b);
        });
        size_t repeat = keys.size();
        // Equal times are neighbours now, and the later index of a pair is the repeat. Times 5, 3,
        // 3, 5 sort to 1, 2, 0, 3 with repeats at 2 and 3, so key 2 is named. Keys merely out of
        // order leave repeat at the list's size and pass.
        for (size_t k = 1; k < order.size(); ++k) {
            if (!(keys[order[k - 1]].key.time < keys[order[k]].key.time)) {
                repeat = std::min(repeat, order[k]);
            }
        }
        if (repeat < keys.size()) {
            failure = {keyPath(item, slot, repeat),
                       "a second key at time " + shortest(keys[repeat].key.time)};
            return false;
        }
    }
    return true;
}

// Every check precedes the first change to the scene, so a refused item leaves nothing half made
// and raises no count. The kind must be valid on entry, as it indexes itemsOfKind_ directly.
bool SceneBuilder::build(PendingItem& item, ReadFailure& failure) {
    const std::string path = itemPath(item.index);
    const bool bone = item.kind == ItemKindBone;
    if (bone && !item.hasOwner) {
        failure = {path, "missing field 'owner' (the object the bone belongs to)"};
        return false;
    }
    if (!bone && item.hasOwner) {
        failure = {path, "only bones have an owner"};
        return false;
    }
    if (!bone && item.hasVectors) {
        failure = {path, "only bones have initial vectors"};
        return false;
    }
    const size_t channelCount = scene_rules::channelCountOf(item.kind);
    // The pending item has nine slots whatever its kind, so anything given for slots 6 to 8 of a
    // camera is refused here instead of being dropped silently.
    for (size_t slot = channelCount; slot < 9; ++slot) {
        if (item.channels[slot].given) {
            failure = {path + ".channels." + channelName(static_cast<int>(slot)),
                       "a camera has no scale channels"};
            return false;
        }
        if (item.nullEnvelopeAt[slot] >= 0) {
            failure = {path + ".hostFaults.nullEnvelope[" +
                           std::to_string(item.nullEnvelopeAt[slot]) + "]",
                       "a camera has no scale channels"};
            return false;
        }
    }
    if (item.hasGroupLength &&
        (item.groupLength < -1 || item.groupLength > static_cast<int32_t>(channelCount))) {
        failure = {path + ".hostFaults.groupLength",
                   "groupLength must be -1 (all channels) or 0 to the channel count"};
        return false;
    }
    const Item* owner = nullptr;
    if (bone) {
        // The table holds just the objects built so far, so an owner must precede its bones. A
        // second object of that name may still follow, which finish looks for.
        const scene_rules::NameTable::Entry* names = objects_.find(item.owner);
        if (names == nullptr || names->objects == 0) {
            failure = {path + ".owner", "no object named '" + item.owner + "' before this bone"};
            return false;
        }
        if (names->objects > 1) {
            failure = {path + ".owner",
                       "owner '" + item.owner + "' is ambiguous: several objects have that name"};
            return false;
        }
        owner = scene_.find(names->firstObject);
    }
    const uint32_t ownerBones = owner != nullptr ? bonesPerOwner_[owner->id] : 0;
    const std::string limit = scene_rules::itemLimitProblem(
        item.kind, itemsOfKind_[static_cast<size_t>(item.kind)], owner, ownerBones);
    if (!limit.empty()) {
        failure = {path, "cannot be added: " + limit};
        return false;
    }
    // The last check also fills in the times of keys given by frame, which the copy into the
    // envelopes relies on.
    if (!keyTimes(item, failure)) {
        return false;
    }

    Item* made = nullptr;
    switch (item.kind) {
        case ItemKindObject:
            made = &scene_.addObject(item.name);
            break;
        case ItemKindLight:
            made = &scene_.addLight(item.name);
            break;
        case ItemKindNoScale:
            made = &scene_.addNoScaleItem(item.name);
            break;
        // With a valid kind only a bone gets here, and its owner was found above.
        default:
            made = &scene_.addBone(owner->id, item.name);
            ++bonesPerOwner_[owner->id];
            bones_.emplace_back(item.index, owner->id);
            break;
    }
    ++itemsOfKind_[static_cast<size_t>(item.kind)];
    if (item.kind == ItemKindObject) {
        objects_.add(*made);
    }
    made->altName = std::move(item.altName);
    made->nameSelector = item.nameSelector;
    for (size_t slot = 0; slot < channelCount; ++slot) {
        PendingChannel& source = item.channels[slot];
        Channel& channel = made->channels[slot];
        channel.envelope.keyable = source.keyable;
        if (!source.keys.empty()) {
            channel.envelope.reserve(source.keys.size());
        }
        // The times are distinct after keyTimes, so no key replaces an earlier one here.
        for (const PendingKey& key : source.keys) {
            channel.envelope.addKey(key.key);
        }
        channel.nullEnvelope = item.nullEnvelopeAt[slot] >= 0;
    }
    made->limits = item.limits;
    made->lockMasks = item.lockMasks;
    made->initialPosition = item.initialPosition;
    made->initialRotation = item.initialRotation;
    made->nullName = item.nullName;
    made->groupLength = item.groupLength;
    return true;
}

// The frame rate must be set before this call: with the initial 0.0, keys given by frame would all
// fall on time 0.
bool SceneBuilder::finish(const std::vector<std::string>& selection, ReadFailure& failure) {
    for (PendingItem& item : deferred_) {
        if (!build(item, failure)) {
            return false;
        }
    }
    deferred_.clear();
    // An owner must be the only object of its name in the whole scene, so that the written
    // scene names it unambiguously.
    for (const auto& [index, ownerId] : bones_) {
        const Item* owner = scene_.find(ownerId);
        // For object A, its bone, then another A, build accepted the bone when it had seen one A;
        // the count is now 2 and the bone is refused. Each owner was registered when built, so at
        // adds no entry here.
        if (objects_.at(owner->name).objects > 1) {
            failure = {itemPath(index) + ".owner", "owner '" + owner->name +
                                                       "' is ambiguous: several objects have "
                                                       "that name"};
            return false;
        }
    }
    if (!selection.empty()) {
        // A few names are found by walking the items; an index of every name pays for itself
        // only when there are more.
        constexpr size_t kWalkedNames = 4;
        std::optional<scene_rules::NameIndex> names;
        if (selection.size() > kWalkedNames) {
            names.emplace(scene_);
        }
        scene_.selection.reserve(selection.size());
        for (size_t i = 0; i < selection.size(); ++i) {
            std::string error;
            // Names are resolved only after all items are built, because a later item can make a
            // name ambiguous.
            const Item* item = names ? names->resolve(selection[i], &error)
                                     : scene_rules::resolveByWalk(scene_, selection[i], &error);
            if (item == nullptr) {
                failure = {"selection[" + std::to_string(i) + "]", error};
                return false;
            }
            scene_.selection.push_back(item->id);
        }
    }
    return true;
}

}  // namespace sim
