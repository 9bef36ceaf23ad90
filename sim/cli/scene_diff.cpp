/*
 * Finds how two scenes differ in everything but keys and limits, and renders the differences as
 * text or JSON. compareSceneFields compares scene-wide values first, then the fields of items
 * paired by label, and last the relative order of those pairs. Values are turned into JSON before
 * they are compared, so one test covers numbers, lists and nulls, and both output forms show the
 * same before and after. An item whose label is found in one scene only gives no entry here.
 */
#include "sim/cli/scene_diff.h"

#include <cmath>
#include <unordered_map>

#include "sim/cli/text_decode.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace fennrake_host {

namespace {

// Numbers compared by their bits, so that a negative zero differs from zero as in the file.
nlohmann::json number(double value) {
    // 0.0 == -0.0 holds for doubles, so the negative one becomes the text "-0", which no JSON
    // number equals.
    return value == 0.0 && std::signbit(value) ? nlohmann::json("-0") : nlohmann::json(value);
}

// The sign test runs on the scaled value; a positive scale keeps the sign of a negative zero.
nlohmann::json numbers(const std::array<double, 3>& values, double scale = 1.0) {
    nlohmann::json json = nlohmann::json::array();
    for (const double value : values) {
        json.push_back(number(value * scale));
    }
    return json;
}

// Names the channels for which the test holds, in slot order, so equal sets give equal lists.
nlohmann::json slotList(const sim::Item& item, bool (*has)(const sim::Item&, int)) {
    nlohmann::json json = nlohmann::json::array();
    for (int slot = 0; slot < static_cast<int>(item.channelCount()); ++slot) {
        if (has(item, slot)) {
            json.push_back(sim::channelName(slot));
        }
    }
    return json;
}

bool locked(const sim::Item& item, int slot) {
    // Each mask covers three slots, one bit each: slot 7 is mask 2, bit 1, which has the value 2.
    return (item.lockMasks[static_cast<size_t>(slot / 3)] & (1 << (slot % 3))) != 0;
}
bool nullEnvelope(const sim::Item& item, int slot) {
    return item.channels[static_cast<size_t>(slot)].nullEnvelope;
}
bool nanKeyTimes(const sim::Item& item, int slot) {
    return item.channels[static_cast<size_t>(slot)].nanKeyTimes;
}

nlohmann::json keyableValues(const sim::Item& item) {
    nlohmann::json json = nlohmann::json::object();
    for (int slot = 0; slot < static_cast<int>(item.channelCount()); ++slot) {
        // Only values other than 1 are listed, so an item with nothing unusual gives an empty
        // object.
        if (item.envelope(slot).keyable != 1) {
            json[sim::channelName(slot)] = item.envelope(slot).keyable;
        }
    }
    return json;
}

// The fields of one item that are not keys or limits, by name.
std::vector<std::pair<std::string, nlohmann::json>> itemFields(const sim::Scene& scene,
                                                               const sim::Item& item) {
    // The owner is looked up for bones only and compared by name, since ids can differ between
    // files. Other kinds, and a bone whose owner is not found, give null.
    const sim::Item* owner = item.kind == ItemKindBone ? scene.find(item.owner) : nullptr;
    // Turns radians into degrees for the report: 1.5708 becomes about 90.
    const double degrees = 57.29577951308232;
    // Every item gives the same entries in the same order, because compareSceneFields matches them
    // by index. A new field must therefore be added unconditionally, with null or an empty list
    // when it has no value. A kind without a name is shown as its number.
    return {
        {"kind", sim::scene_rules::kindName(item.kind)
                     ? nlohmann::json(sim::scene_rules::kindName(item.kind))
                     : nlohmann::json(item.kind)},
        {"owner", owner ? nlohmann::json(printableUtf8(owner->name)) : nlohmann::json(nullptr)},
        {"altName",
         item.altName ? nlohmann::json(printableUtf8(*item.altName)) : nlohmann::json(nullptr)},
        {"nameSelector", item.nameSelector},
        {"locks", slotList(item, locked)},
        {"initialPosition", numbers(item.initialPosition)},
        {"initialRotation", numbers(item.initialRotation, degrees)},
        {"keyable", keyableValues(item)},
        {"hostFaults.nullName", item.nullName},
        {"hostFaults.nullEnvelope", slotList(item, nullEnvelope)},
        {"hostFaults.nanKeyTimes", slotList(item, nanKeyTimes)},
        {"hostFaults.groupLength", item.groupLength},
        {"channels", item.channelCount()},
    };
}

std::vector<std::string> labels(const sim::Scene& scene) {
    const sim::scene_rules::NameIndex names(scene);
    std::vector<std::string> result;
    for (const sim::Item& item : scene.items()) {
        // One label per item, empty ones included, so that an index into the result is also an
        // index into scene.items().
        result.push_back(names.referenceName(item));
    }
    return result;
}

nlohmann::json selectionJson(const sim::Scene& scene) {
    const sim::scene_rules::NameIndex names(scene);
    nlohmann::json json = nlohmann::json::array();
    // Selection order is kept, so the same items selected in another order count as a change. An
    // id that finds no item becomes "?".
    for (const ItemId id : scene.selection) {
        const sim::Item* item = scene.find(id);
        json.push_back(item ? printableUtf8(names.referenceName(*item)) : std::string("?"));
    }
    return json;
}

}  // namespace

std::vector<FieldChange> compareSceneFields(const sim::Scene& first, const sim::Scene& second) {
    std::vector<FieldChange> changes;
    // Records a change only if the two values differ; an empty item name means the scene as a
    // whole.
    const auto compare = [&](const std::string& item, const std::string& field,
                             const nlohmann::json& before, const nlohmann::json& after) {
        if (before != after) {
            changes.push_back({item, field, before, after});
        }
    };
    compare("", "frameRate", number(first.frameRate), number(second.frameRate));
    compare("", "currentTime", number(first.currentTime), number(second.currentTime));
    compare("", "previewRange", {first.previewFirstFrame, first.previewLastFrame},
            {second.previewFirstFrame, second.previewLastFrame});
    compare("", "dynamicUpdate", first.dynamicUpdate, second.dynamicUpdate);
    compare("", "build", first.build, second.build);
    compare("", "desktop", {first.desktopWidth, first.desktopHeight},
            {second.desktopWidth, second.desktopHeight});
    compare("", "selection", selectionJson(first), selectionJson(second));

    const std::vector<std::string> firstLabels = labels(first);
    const std::vector<std::string> secondLabels = labels(second);
    std::unordered_map<std::string, size_t> secondAt;
    for (size_t i = 0; i < secondLabels.size(); ++i) {
        if (!secondLabels[i].empty()) {
            // emplace keeps the first entry, so if a label occurs twice in the second scene, the
            // earlier item is the one paired.
            secondAt.emplace(secondLabels[i], i);
        }
    }
    // The order of the items both scenes hold (it gives the items their ids).
    nlohmann::json orderBefore = nlohmann::json::array();
    // Positions in the second scene, listed in the order of the first.
    std::vector<size_t> pairedAt;
    for (size_t i = 0; i < firstLabels.size(); ++i) {
        const auto found = secondAt.find(firstLabels[i]);
        if (firstLabels[i].empty() || found == secondAt.end()) {
            continue;
        }
        const sim::Item& before = first.items()[i];
        const sim::Item& after = second.items()[found->second];
        const auto beforeFields = itemFields(first, before);
        const auto afterFields = itemFields(second, after);
        for (size_t f = 0; f < beforeFields.size(); ++f) {
            compare(printableUtf8(firstLabels[i]), beforeFields[f].first, beforeFields[f].second,
                    afterFields[f].second);
        }
        orderBefore.push_back(printableUtf8(firstLabels[i]));
        pairedAt.push_back(found->second);
    }
    bool ordered = true;
    for (size_t i = 1; i < pairedAt.size(); ++i) {
        // The order is unchanged if the positions keep rising. A, B against A, X, B gives 0, 2,
        // which rises, so an added item alone is no reordering.
        ordered = ordered && pairedAt[i - 1] < pairedAt[i];
    }
    if (!ordered) {
        // Sorting the positions yields the paired items in the second scene's order. For A, B, C
        // against C, A, B the positions are 1, 2, 0; sorted they give C, A, B as the "after" list.
        std::vector<size_t> sorted = pairedAt;
        std::sort(sorted.begin(), sorted.end());
        nlohmann::json orderAfter = nlohmann::json::array();
        for (const size_t at : sorted) {
            orderAfter.push_back(printableUtf8(secondLabels[at]));
        }
        changes.push_back({"", "item order", orderBefore, orderAfter});
    }
    return changes;
}

void printFieldChanges(std::ostream& out, const std::vector<FieldChange>& changes) {
    out << "Fields changed (item, field, before -> after):\n";
    for (const FieldChange& change : changes) {
        // dump keeps the quotes around text, so the "-0" of a negative zero can be told from a
        // number.
        out << "  " << (change.item.empty() ? "(scene)" : change.item) << "  " << change.field
            << "  " << cutText(change.before.dump()) << " -> " << cutText(change.after.dump())
            << "\n";
    }
    if (changes.empty()) {
        out << "  (none)\n";
    }
}

nlohmann::json fieldChangesJson(const std::vector<FieldChange>& changes) {
    nlohmann::json json = nlohmann::json::array();
    for (const FieldChange& change : changes) {
        // The scene's own fields carry null as their item, where the text form prints "(scene)".
        json.push_back(
            {{"item", change.item.empty() ? nlohmann::json(nullptr) : nlohmann::json(change.item)},
             {"field", change.field},
             {"before", change.before},
             {"after", change.after}});
    }
    return json;
}

}  // namespace fennrake_host
