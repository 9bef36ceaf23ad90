// `check` and `diff`: scene files read and compared without running the module.
#include <iostream>
#include <nlohmann/json.hpp>

#include "sim/cli/commands.h"
#include "sim/cli/help.h"
#include "sim/cli/inputs.h"
#include "sim/cli/look_alike.h"
#include "sim/cli/options.h"
#include "sim/cli/outcome.h"
#include "sim/cli/report.h"
#include "sim/cli/run_report.h"
#include "sim/cli/scene_diff.h"
#include "sim/cli/text_decode.h"

namespace fennrake_host {

// Loads one scene and reports its size, frame rate and look-alike names. Warnings do not change
// the exit status: a scene that loads gives kSuccess with or without them.
int checkCommand(const std::vector<std::string>& arguments) {
    const Options options("check", arguments, {{"quiet", false}, {"report", true}});
    if (options.help()) {
        std::cout << kCheckHelp;
        return kSuccess;
    }
    options.expectPositional(1, "SCENE");
    const ReportStyle style = reportStyle(options, "check");
    const std::string path = options.positional()[0];
    const sim::Scene scene = loadScene(path);
    const std::vector<std::string> warnings = lookAlikeNames(scene);
    // In JSON the warnings are part of the document, and the return below keeps them off standard
    // error.
    if (style.json) {
        JsonReport report(std::cout, "check");
        report.field("scene", printableUtf8(path));
        report.field("items", scene.items().size());
        report.field("frameRate", scene.frameRate);
        report.field("warnings", warnings);
        report.finish(kSuccess, "", {});
        return kSuccess;
    }
    // Printed before the quiet test and to standard error, so --quiet drops only the summary line
    // and standard output holds no warnings.
    for (const std::string& line : warnings) {
        std::cerr << "fennrake-host: " << printableUtf8(path) << ": warning: " << line << "\n";
    }
    if (!style.quiet) {
        std::cout << printableUtf8(path) << ": a sound scene of " << scene.items().size()
                  << " items, " << shortNumber(scene.frameRate) << " frames per second\n";
    }
    return kSuccess;
}

// Compares two scene files in two passes, one over snapshots and one over plain fields. A
// difference in either pass is enough for kDifferent.
int diffCommand(const std::vector<std::string>& arguments) {
    const Options options("diff", arguments, {{"report", true}, {"quiet", false}});
    if (options.help()) {
        std::cout << kDiffHelp;
        return kSuccess;
    }
    options.expectPositional(2, "SCENE_A SCENE_B");
    const ReportStyle style = reportStyle(options, "diff");
    const sim::Scene first = loadScene(options.positional()[0]);
    const sim::Scene second = loadScene(options.positional()[1]);
    // Pairing goes by label because an item's id follows from its order in the file, so the same
    // item can have different ids in the two scenes.
    const ChangeSet changes =
        compareSnapshots(SceneSnapshot::take(first), SceneSnapshot::take(second), Pairing::ByLabel);
    const std::vector<FieldChange> fields = compareSceneFields(first, second);
    // As diff(1): 0 the same, 1 different, 2 trouble.
    const int status = changes.empty() && fields.empty() ? kSuccess : kDifferent;
    if (style.json) {
        JsonReport report(std::cout, "diff");
        report.field("from", printableUtf8(options.positional()[0]));
        report.field("to", printableUtf8(options.positional()[1]));
        report.field("same", status == kSuccess);
        // Changes are written with the second scene's frame rate, even if the first scene's
        // differs; the "frameRate" field change then shows both rates.
        writeChangesJson(report.openField("changes"), changes, second.frameRate);
        report.field("fields", fieldChangesJson(fields));
        // The problem is empty even for kDifferent, as a difference is a result and not a failure;
        // the meaning passed here says which it was.
        report.finish(status, "", {},
                      status == kSuccess ? "the scenes are the same" : "the scenes differ");
    } else if (!style.quiet) {
        std::cout << "From: " << printableUtf8(options.positional()[0]) << "\n"
                  << "To: " << printableUtf8(options.positional()[1]) << "\n";
        printChanges(std::cout, changes, second.frameRate);
        printFieldChanges(std::cout, fields);
    }
    // With --quiet and no JSON report, this status is the whole answer.
    return status;
}

}  // namespace fennrake_host
