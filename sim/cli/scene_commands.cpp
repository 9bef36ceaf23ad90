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
#include "sim/cli/text_decode.h"

namespace fennrake_host {

int checkCommand(const std::vector<std::string>& arguments) {
    const Options options("check", arguments, {{"quiet", false}});
    if (options.help()) {
        std::cout << kCheckHelp;
        return kSuccess;
    }
    options.expectPositional(1, "SCENE");
    const std::string path = options.positional()[0];
    const sim::Scene scene = loadScene(path);
    for (const std::string& line : lookAlikeNames(scene)) {
        std::cerr << "fennrake-host: " << printableUtf8(path) << ": warning: " << line << "\n";
    }
    if (!options.flag("quiet")) {
        std::cout << printableUtf8(path) << ": a sound scene of " << scene.items().size()
                  << " items, " << shortNumber(scene.frameRate) << " frames per second\n";
    }
    return kSuccess;
}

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
    const ChangeSet changes =
        compareSnapshots(SceneSnapshot::take(first), SceneSnapshot::take(second), Pairing::ByLabel);
    if (style.quiet) {
        return kSuccess;
    }
    if (style.json) {
        nlohmann::json json = {{"from", options.positional()[0]},
                               {"to", options.positional()[1]},
                               {"changes", changesJson(changes, second.frameRate)}};
        std::cout << json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        std::cout << "From: " << printableUtf8(options.positional()[0]) << "\n"
                  << "To: " << printableUtf8(options.positional()[1]) << "\n";
        printChanges(std::cout, changes, second.frameRate);
    }
    return kSuccess;
}

}  // namespace fennrake_host
