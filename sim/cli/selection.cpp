/*
 * Turns the text of a selection into items of the scene, and throws InputError where a text has no
 * reading or more than one. ItemFinder::find cuts a value into parts at its commas, looks each
 * part up in a name index under every form a reference can take, and accepts it only when exactly
 * one item is left. resolveSelection runs this over several values and adds the check for items
 * chosen twice. The finder keeps a reference to the scene, and its index holds views and pointers
 * into the scene's items, so the scene must outlive it with its items unchanged.
 */
#include "sim/cli/selection.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <unordered_set>

#include "sim/cli/options.h"
#include "sim/cli/suggest.h"
#include "sim/cli/text_decode.h"
#include "sim/formats/scene_rules.h"

namespace fennrake_host {

namespace {

// The items of a reading, at most a few kept for the message.
using Items = std::vector<const sim::Item*>;

// Gives the form that find reads back, so an id copied from an error message works as a reference:
// 255 becomes id:0xFF.
std::string idText(ItemId id) {
    char text[32];
    std::snprintf(text, sizeof text, "id:0x%" PRIXPTR, id);
    return text;
}

// A reference as written in a list: commas and backslashes escaped.
std::string escaped(const std::string& name) {
    std::string text;
    for (const char c : name) {
        // The inverse of splitList: A,B becomes A\,B, which splitList returns as one part without
        // setting hadComma.
        if (c == ',' || c == '\\') {
            text += '\\';
        }
        text += c;
    }
    return text;
}

// The parts of a value between its unescaped commas, unescaped; `hadComma` tells whether
// there was such a comma.
std::vector<std::string> splitList(const std::string& value, bool& hadComma) {
    // There is one part from the start, so an empty value gives one empty part and "A," gives "A"
    // and an empty one; find refuses both.
    std::vector<std::string> parts(1);
    hadComma = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash escapes only a comma or another backslash. Before any other character, or at
        // the end, it stands for itself, so a\b keeps its backslash.
        if (c == '\\' && i + 1 < value.size() && (value[i + 1] == ',' || value[i + 1] == '\\')) {
            parts.back() += value[++i];
        } else if (c == ',') {
            hadComma = true;
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

}  // namespace

// Every item by name, sorted: all items of one name in one stretch.
struct ItemFinder::Index {
    std::vector<std::pair<std::string_view, const sim::Item*>> byName;

    Items named(std::string_view name) const {
        // The binary search lands on the first entry of the name, and the loop takes the rest of
        // that stretch. An unknown name gives an empty list.
        auto at = std::lower_bound(byName.begin(), byName.end(), name,
                                   [](const std::pair<std::string_view, const sim::Item*>& entry,
                                      std::string_view key) { return entry.first < key; });
        Items items;
        for (; at != byName.end() && at->first == name; ++at) {
            items.push_back(at->second);
        }
        return items;
    }
};

ItemFinder::ItemFinder(const sim::Scene& scene) : scene_(scene), index_(new Index) {
    index_->byName.reserve(scene.items().size());
    for (const sim::Item& item : scene.items()) {
        index_->byName.emplace_back(item.name, &item);
    }
    // named() relies on this order. The sort is stable so that items sharing a name stay in scene
    // order, which is also their order in messages.
    std::stable_sort(index_->byName.begin(), index_->byName.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Defined here because unique_ptr can delete an Index only where the type is complete; the header
// merely declares it.
ItemFinder::~ItemFinder() = default;

namespace {

// The bones named BONE under an object named OWNER, for the text OWNER/BONE.
template <typename Named>
Items ownerBones(const sim::Scene& scene, const std::string& text, const Named& named) {
    Items found;
    // The last slash divides the text, so A/B/C means bone C of the object A/B.
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        return found;
    }
    const std::string owner = text.substr(0, slash);
    for (const sim::Item* bone : named(text.substr(slash + 1))) {
        // Only a bone's owner is looked up; any other kind gives a null object and is passed over.
        const sim::Item* object = bone->kind == ItemKindBone ? scene.find(bone->owner) : nullptr;
        if (object != nullptr && object->name == owner) {
            found.push_back(bone);
        }
    }
    return found;
}

// Keeps each item once, so an item reached through two readings does not count as ambiguous.
void addNew(Items& all, const Items& more) {
    for (const sim::Item* item : more) {
        if (std::find(all.begin(), all.end(), item) == all.end()) {
            all.push_back(item);
        }
    }
}

}  // namespace

// Returns one item per part, in the order written. An item repeated in the value stays repeated
// here; resolveSelection is what refuses it.
std::vector<const sim::Item*> ItemFinder::find(const std::string& value, const std::string& where,
                                               const std::string& option) const {
    const std::string prefix = where + (option.empty() ? "" : option + ": ");
    const auto named = [this](const std::string& name) { return index_->named(name); };
    // Every item the text can be read as: its name, OWNER/BONE, KIND:NAME, id:0xHEX.
    const auto readings = [&](const std::string& text) {
        Items all = named(text);
        addNew(all, ownerBones(scene_, text, named));
        // The first colon ends the head, so a name may hold further colons: bone:a:b looks for a
        // bone a:b.
        const size_t colon = text.find(':');
        if (colon != std::string::npos) {
            const std::string head = text.substr(0, colon);
            const std::string rest = text.substr(colon + 1);
            const int32_t kind = sim::scene_rules::kindByName(head);
            if (kind >= 0) {
                Items ofKind;
                for (const sim::Item* item : named(rest)) {
                    if (item->kind == kind) {
                        ofKind.push_back(item);
                    }
                }
                if (kind == ItemKindBone) {
                    addNew(ofKind, ownerBones(scene_, rest, named));
                }
                addNew(all, ofKind);
            } else if (head == "id" && rest.size() > 2 && rest.rfind("0x", 0) == 0) {
                char* end = nullptr;
                const unsigned long long id = std::strtoull(rest.c_str() + 2, &end, 16);
                // The digits must run to the end of the text. A space or sign is refused
                // separately, since strtoull would accept one in front of the digits.
                if (end != nullptr && *end == '\0' &&
                    rest.find_first_of(" +-", 2) == std::string::npos) {
                    if (const sim::Item* item = scene_.find(static_cast<ItemId>(id))) {
                        addNew(all, {item});
                    }
                }
            }
        }
        return all;
    };
    bool hadComma = false;
    const std::vector<std::string> parts = splitList(value, hadComma);
    // The value is first tried whole, with its escapes untouched. If an item is named A,B, the
    // text A,B is refused even when no items A and B exist, while A\,B has no unescaped comma and
    // skips this test.
    if (hadComma && !readings(value).empty()) {
        throw InputError(prefix + "'" + cutText(value) + "' could be read as the one item '" +
                         cutText(value) + "' or as a list of " + std::to_string(parts.size()) +
                         " names: write the item as '" + cutText(escaped(value)) +
                         "', or give each item its own " + option);
    }
    Items items;
    for (const std::string& text : parts) {
        if (text.empty()) {
            throw InputError(prefix + "an empty item name" +
                             (hadComma ? " in '" + cutText(value) + "'" : std::string()));
        }
        const Items found = readings(text);
        if (found.size() == 1) {
            items.push_back(found.front());
            continue;
        }
        if (found.empty()) {
            throw InputError(prefix + "no item named '" + cutText(text) + "'" +
                             (hadComma ? std::string(" (a comma separates names; a comma in a "
                                                     "name is written \\,)")
                                       : suggestion(text)));
        }
        std::string list;
        // At most four readings are spelled out, each with its id, which can be used to choose
        // between them.
        for (size_t i = 0; i < found.size() && i < 4; ++i) {
            const sim::Item* item = found[i];
            list += (i == 0 ? "" : ", ") + std::string(sim::scene_rules::kindName(item->kind)) +
                    " '" + cutText(item->name) + "' (" + idText(item->id) + ")";
        }
        if (found.size() > 4) {
            list += ", ...";
        }
        throw InputError(prefix + "'" + cutText(text) + "' fits " + std::to_string(found.size()) +
                         " items: " + list +
                         "; name one as KIND:NAME (bone:NAME), OWNER/BONE or by its id (id:0x...)");
    }
    return items;
}

std::string ItemFinder::suggestion(const std::string& text) const {
    // Very long texts get no suggestion, which bounds the work of comparing against every name.
    if (text.size() > 256) {
        return {};
    }
    const size_t limit = suggestionLimit(text.size());
    std::string_view best;
    // Starting one above the limit lets only names within it win: with a limit of 2, a distance of
    // 2 replaces the initial 3. On a tie the first name in sorted order stays.
    size_t bestDistance = limit + 1;
    for (const auto& entry : index_->byName) {
        const size_t distance = editDistance(text, entry.first, limit);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = entry.first;
        }
    }
    if (bestDistance > limit) {
        return {};
    }
    // Escaped, so that the name can be pasted back as a reference.
    return " (did you mean '" + cutText(escaped(std::string(best))) + "'?)";
}

std::vector<ItemId> resolveSelection(const sim::Scene& scene,
                                     const std::vector<std::string>& values,
                                     const std::string& where) {
    const ItemFinder finder(scene);
    std::vector<ItemId> selection;
    // Shared by all values, so a repeat is found within one list (A,A) as well as across two
    // values.
    std::unordered_set<ItemId> chosen;
    for (const std::string& value : values) {
        for (const sim::Item* item : finder.find(value, where)) {
            if (!chosen.insert(item->id).second) {
                throw InputError(where + "--select: '" + cutText(item->name) +
                                 "' is selected twice (a selection holds an item once)");
            }
            selection.push_back(item->id);
        }
    }
    return selection;
}

}  // namespace fennrake_host
