// `items SCENE`: the items of a scene as the module will see them, one line each: the kind,
// the name the module is given (the name --select takes) and the id, in host order.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "sim/cli/commands.h"
#include "sim/cli/help.h"
#include "sim/cli/inputs.h"
#include "sim/cli/options.h"
#include "sim/cli/outcome.h"
#include "sim/cli/run_report.h"
#include "sim/cli/text_decode.h"
#include "sim/formats/lws/lws_document.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace fennrake_host {

namespace {

// Padded with zeros to eight digits, so 0x2A gives 0000002A and the ids line up in a column.
std::string hexId(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
    return text;
}

}  // namespace

// Loads the scene, then walks its items once. Text lines are printed as the walk goes, while JSON
// entries are gathered and written in one report at the end.
int itemsCommand(const std::vector<std::string>& arguments) {
    const Options options("items", arguments, {{"report", true}, {"quiet", false}});
    if (options.help()) {
        std::cout << kItemsHelp;
        return kSuccess;
    }
    options.expectPositional(1, "SCENE");
    const ReportStyle style = reportStyle(options, "items");
    const std::string path = options.positional()[0];
    const sim::Scene scene = loadScene(path);
    // Tested after the load, so a quiet run still fails on a scene that cannot be read. With JSON
    // asked for, quiet does not suppress the report.
    if (style.quiet && !style.json) {
        return kSuccess;
    }
    const sim::lws::Document* document = sim::lws::documentOf(scene);
    // Built once for the whole scene, before the loop, because whether a name is shared depends on
    // all the items.
    const sim::scene_rules::NameIndex names(scene);
    nlohmann::json items = nlohmann::json::array();
    for (size_t i = 0; i < scene.items().size(); ++i) {
        const sim::Item& item = scene.items()[i];
        const char* kind = sim::scene_rules::kindName(item.kind);
        if (style.json) {
            nlohmann::json entry = {{"kind", kind}, {"name", item.name}, {"id", hexId(item.id)}};
            // The name --select needs where the item's own name is shared (OWNER/BONE).
            const std::string select = names.referenceName(item);
            // Present when it differs from the name, so a reader of the report falls back to name
            // where select is absent.
            if (select != item.name) {
                entry["select"] = select;
            }
            if (item.kind == ItemKindBone) {
                const sim::Item* owner = scene.find(item.owner);
                // An owner id that matches no item gives an empty string, so a bone's entry has
                // the owner key in every case.
                entry["owner"] = owner != nullptr ? owner->name : "";
            }
            // The document's items are read with the scene's index i, so both lists must keep the
            // same order and length. A scene without such a document has no fileId keys.
            if (document != nullptr && document->items[i].hasFileId) {
                entry["fileId"] = hexId(document->items[i].fileId);
            }
            items.push_back(std::move(entry));
        } else {
            // Tabs separate the three columns; the name goes through printableUtf8 for the
            // terminal, while the JSON entry takes it as stored.
            std::cout << kind << "\t" << printableUtf8(item.name) << "\t" << hexId(item.id) << "\n";
        }
    }
    if (style.json) {
        JsonReport report(std::cout, "items");
        report.field("scene", path);
        report.field("format", sim::formatName(sim::formatOf(scene)));
        report.field("items", items);
        report.finish(kSuccess, "", {});
    }
    return kSuccess;
}

}  // namespace fennrake_host
