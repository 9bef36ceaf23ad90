// The .lws reader's item lines: an item added (objects, nulls, bones, lights, cameras), its name
// lines, rest vectors, lock and limit lines, and the keyword that opens its channels.
#include "sim/formats/lws/lws_reading.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace sim::lws::reading {

namespace {

// A loaded object's name: its file name without folder and extension.
std::string objectName(std::string_view path) {
    // A backslash or a colon ends the folder part as well as a slash, so "C:car.lwo" gives "car".
    const size_t slash = path.find_last_of("/\\:");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Only the last dot cuts, so "Objects/Ship.v2.lwo" becomes "Ship.v2". A dot in first place is
    // no extension: ".lwo" stays whole.
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

}  // namespace

// Leaves item_, the last record and the last base name all standing for the new item, which
// current() and record() rely on for the lines that follow. With nameFollows the rest of the line
// is the name; without it the name stays empty until a name line fills it.
void Reader::addItem(int32_t kind, const Line& line, Words& words, bool nameFollows) {
    // Must come first: record() and baseNames_.back() still mean the previous item here, and the
    // resets at the end wipe the line offsets that closeItem() needs.
    closeItem();
    const size_t at = words.offset();
    ItemRecord made;
    // An item id, where one is written: 8 hex digits, the first the item's kind.
    Words probe = words;
    // Read from a copy, so that words still stands before this word if it turns out to be part of
    // the name.
    const std::string_view word = probe.next();
    uint32_t id = 0;
    // Where a name must follow, a lone word that looks like an id is taken as the name, since
    // nothing would be left to name the item.
    if (parseItemId(word, id) && (!nameFollows || !probe.atEnd())) {
        // The top four bits are the first hex digit: 40010002 shifted right by 28 gives 4, which
        // must equal kind.
        if ((id >> 28) != static_cast<uint32_t>(kind)) {
            fail(probe.offset(), "item id " + quoted(word) + " of " + factsOf(kind).what +
                                     " must begin with " + std::to_string(kind));
        }
        words = probe;
        made.hasFileId = true;
        made.fileId = id;
    }
    std::string name;
    if (nameFollows) {
        const size_t nameAt = words.restOffset();
        // The whole rest is taken, not one word, so names and paths may hold spaces.
        const std::string_view rest = words.rest();
        if (rest.empty()) {
            fail(nameAt, "missing the name or path after the keyword");
        }
        name = std::string(rest);
    } else {
        end(words);
    }
    const Item* owner = nullptr;
    // The file names no owner for a bone; its place after an object decides it.
    if (kind == ItemKindBone) {
        if (lastObject_ == nullptr) {
            fail(at, "a bone before the first object (a bone belongs to the object before it)");
        }
        owner = lastObject_;
    }
    // For an owner's first bone the lookup creates the entry with 0.
    const uint32_t ownerBones = owner != nullptr ? bonesPerOwner_[owner->id] : 0;
    // Asked before anything is added, so the counts passed are those without this item.
    const std::string limit = scene_rules::itemLimitProblem(
        kind, itemsOfKind_[static_cast<size_t>(kind)], owner, ownerBones);
    if (!limit.empty()) {
        fail(at, "cannot be added: " + limit);
    }
    ++itemsOfKind_[static_cast<size_t>(kind)];
    switch (kind) {
        case ItemKindObject:
            item_ = &scene_.addObject(name);
            // The pointer is kept while bones and other items are added after it, so the Scene
            // must not move its items in memory.
            lastObject_ = item_;
            break;
        case ItemKindLight:
            item_ = &scene_.addLight(name);
            break;
        case ItemKindNoScale:
            item_ = &scene_.addNoScaleItem(name);
            break;
        default:
            item_ = &scene_.addBone(owner->id, name);
            ++bonesPerOwner_[owner->id];
            break;
    }
    made.id = item_->id;
    made.kind = kind;
    // Records, base names and scene items grow together, one each per item; nameItems() pairs
    // names and items by index.
    document_.items.push_back(made);
    baseNames_.push_back(std::move(name));
    hasMotion_ = false;
    lastOwnLine_ = line.next;
    // Without this reset, an item with no limit lines would take its insertion place from the item
    // before it.
    lastLimitLine_ = kNoLine;
}

// Settles where new limit lines would go for the item just finished. Called by addItem() for the
// previous item and by read() for the last one; before the first item there is nothing to close.
void Reader::closeItem() {
    if (item_ == nullptr) {
        return;
    }
    ItemRecord& r = record();
    // After the last limit line if there is one, otherwise just before the LockedChannels line,
    // otherwise after the item's last own line. This keeps limits ahead of the locks.
    r.insertAt = lastLimitLine_ != kNoLine ? lastLimitLine_
                 : r.lock.present()        ? r.lock.begin
                                           : lastOwnLine_;
    if (baseNames_.back().empty()) {
        fail(lastOwnLine_,
             std::string(factsOf(item_->kind).what) + " without a name line before the next item");
    }
}

bool Reader::itemLine(const Line& line, Words& words, std::string_view keyword) {
    const size_t at = words.offset();
    if (keyword == "LoadObjectLayer") {
        // The layer number is checked and stepped over, but not stored; the id or path comes after
        // it.
        integer(words, "a layer number", 0, INT32_MAX);
        addItem(ItemKindObject, line, words, true);
        // addItem() stored the whole path. Both copies are cut, because nameItems() compares and
        // numbers the base names, not the scene's.
        baseNames_.back() = objectName(baseNames_.back());
        item_->name = baseNames_.back();
        return true;
    }
    if (keyword == "LoadObject") {
        addItem(ItemKindObject, line, words, true);
        baseNames_.back() = objectName(baseNames_.back());
        item_->name = baseNames_.back();
        return true;
    }
    // A null's name is no path, so it is kept whole: "arm.left" stays "arm.left".
    if (keyword == "AddNullObject") {
        addItem(ItemKindObject, line, words, true);
        return true;
    }
    if (keyword == "AddBone" || keyword == "AddLight" || keyword == "AddCamera") {
        const int32_t kind = keyword == "AddBone"    ? ItemKindBone
                             : keyword == "AddLight" ? ItemKindLight
                                                     : ItemKindNoScale;
        addItem(kind, line, words, false);
        return true;
    }
    const struct {
        const char* keyword;
        int32_t kind;
    } names[] = {
        {"BoneName", ItemKindBone}, {"LightName", ItemKindLight}, {"CameraName", ItemKindNoScale}};
    for (const auto& entry : names) {
        if (keyword == entry.keyword) {
            Item& item = current(at, entry.keyword);
            if (item.kind != entry.kind) {
                fail(at, std::string(entry.keyword) + " for an item that is not " +
                             factsOf(entry.kind).what);
            }
            // An empty base name means that no name line has come yet. That is why an empty name
            // is refused below: it could not be told from a missing one.
            if (!baseNames_.back().empty()) {
                fail(at, "a second name line for this item");
            }
            const size_t nameAt = words.restOffset();
            const std::string_view name = words.rest();
            if (name.empty()) {
                fail(nameAt, "missing the name");
            }
            baseNames_.back() = std::string(name);
            item.name = baseNames_.back();
            lastOwnLine_ = line.next;
            return true;
        }
    }
    // Rotation and direction are handled alike: degrees turned into radians and stored in
    // initialRotation, so the later of the two lines wins. Positions are stored as written. The
    // record gets the same three values as the scene.
    if (keyword == "BoneRestPosition" || keyword == "BoneRestRotation" ||
        keyword == "BoneRestDirection") {
        Item& item = current(at, "a bone's rest vector");
        if (item.kind != ItemKindBone) {
            fail(at, std::string(keyword) + " for an item that is not a bone");
        }
        const bool position = keyword == "BoneRestPosition";
        std::array<double, 3>& into = position ? item.initialPosition : item.initialRotation;
        for (double& value : into) {
            value = number(words, "a number");
            if (!position) {
                value = toRadians(value);
            }
        }
        end(words);
        (position ? record().restPosition : record().restRotation) = into;
        lastOwnLine_ = line.next;
        return true;
    }
    if (keyword == "LockedChannels") {
        Item& item = current(at, "LockedChannels");
        if (record().lock.present()) {
            fail(at, "a second LockedChannels line for this item");
        }
        const int64_t mask = integer(words, "a channel mask", 0, INT64_MAX);
        end(words);
        // Three bits per triple, lowest first: a mask of 75 (binary 001 001 011) gives 3, 1 and 1.
        // Bits above the ninth reach no triple, but the record keeps the whole mask.
        for (size_t triple = 0; triple < 3; ++triple) {
            item.lockMasks[triple] = static_cast<int32_t>((mask >> (3 * triple)) & 7);
        }
        // lastOwnLine_ is not moved here; closeItem() uses the begin of this range instead.
        record().lock = {line.begin, line.next};
        record().lockMask = static_cast<uint64_t>(mask);
        return true;
    }
    // The slot gives both indexes into the item's limits: slot 5 is limits[5 / 3][5 % 3], that is
    // limits[1][2].
    for (int slot = 0; slot < 9; ++slot) {
        if (keyword != kLimitKeywords[slot]) {
            continue;
        }
        Item& item = current(at, kLimitKeywords[slot]);
        if (slot >= SX && item.kind == ItemKindNoScale) {
            fail(at, "a camera has no scale channels");
        }
        ItemRecord& r = record();
        if (r.limits[static_cast<size_t>(slot)].present()) {
            fail(at, "a second " + std::string(keyword) + " line for this item");
        }
        AxisLimit limit;
        // The file has no separate switch: a limit line being there is what enables the limit.
        limit.enabled = true;
        limit.min = number(words, "a minimum");
        limit.max = number(words, "a maximum");
        end(words);
        // Only rotation limits are in degrees in the file; the others are stored as read.
        if (scene_rules::isRotationSlot(slot)) {
            limit.min = toRadians(limit.min);
            limit.max = toRadians(limit.max);
        }
        item.limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)] = limit;
        r.limits[static_cast<size_t>(slot)] = {line.begin, line.next};
        r.limitValues[static_cast<size_t>(slot)] = limit;
        lastLimitLine_ = line.next;
        return true;
    }
    for (const KindFacts& facts : kKinds) {
        if (keyword == facts.motion) {
            Item& item = current(at, facts.motion);
            if (item.kind != facts.kind) {
                fail(at, std::string(facts.motion) + " for an item that is not " + facts.what);
            }
            if (hasMotion_) {
                fail(at, "a second " + std::string(facts.motion) + " for this item");
            }
            end(words);
            // From the next line on, read() hands lines to motionLine() instead of topLine().
            hasMotion_ = true;
            state_ = State::NumChannels;
            // The number of envelopes so far is the index that the next one added to the document
            // will get.
            record().firstEnvelope = static_cast<uint32_t>(document_.envelopes.size());
            return true;
        }
    }
    return false;  // a keyword of something else: kept as it is
}

}  // namespace sim::lws::reading
