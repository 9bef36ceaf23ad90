// `serve`: the Tallimorph dialog live in a browser (sim/cli/serve/), in native Linux builds.
#include <iostream>

#include "sim/cli/commands.h"
#include "sim/cli/help.h"
#include "sim/cli/inputs.h"
#include "sim/cli/options.h"
#include "sim/cli/outcome.h"
#include "sim/cli/selection.h"
#if FENNRAKE_SERVE
#include "sim/cli/serve/live_server.h"
#endif

namespace fennrake_host {

int serveCommand(const std::vector<std::string>& arguments) {
    const Options options(
        "serve", arguments,
        {{"scene", true}, {"select", true, true}, {"port", true}, {"time", true}, {"frame", true}});
    // Help is answered before the build check, so it also works in a build without the live
    // dialog.
    if (options.help()) {
        std::cout << kServeHelp;
        return kSuccess;
    }
#if FENNRAKE_SERVE
    options.expectPositional(1, "MODULE");
    const std::string modulePath = options.positional()[0];
    const std::string scenePath = options.required("scene");
    if (options.value("time") && options.value("frame")) {
        throw InputError("serve: give either --time or --frame, not both");
    }
    // Without --port the value is 0, which the accepted range also lets the user give.
    const int port =
        options.value("port") ? parseInteger("serve: --port", *options.value("port"), 0, 65535) : 0;
    const std::unique_ptr<sim::Module> module = loadModule(modulePath);
    requireCommand(*module, "Tallimorph", "serve: ");
    sim::Scene scene = loadScene(scenePath);
    std::string timeOption;
    if (const auto time = options.value("time")) {
        scene.currentTime = parseFiniteNumber("serve: --time", *time);
        timeOption = "--time " + *time;
    } else if (const auto frame = options.value("frame")) {
        // Scene time is in seconds, so the frame is multiplied by the length of one frame: frame
        // 48 at 24 frames per second gives 2 s.
        scene.currentTime =
            parseInteger("serve: --frame", *frame, INT32_MIN, INT32_MAX) * (1.0 / scene.frameRate);
        timeOption = "--frame " + *frame;
    }
    // Given --select values replace the selection stored in the scene; without them that selection
    // stands. This has to come before the check for an empty selection.
    const std::vector<std::string> select = options.values("select");
    if (!select.empty()) {
        scene.selection = resolveSelection(scene, select, scenePath + ": ");
    }
    if (scene.selection.empty()) {
        throw InputError(scenePath +
                         ": nothing is selected: the scene selects no item (give --select)");
    }
    // The setup carries the time option as the user typed it, not the parsed number, for use in a
    // replay. LiveSession keeps references to the module and the scene, so these locals must
    // outlive it.
    return live::serveLive(*module, scene, {modulePath, scenePath, select, timeOption}, port,
                           std::cout);
#else
    throw InputError(
        "serve: this build of fennrake-host has no live dialog (the native Linux build has it)");
#endif
}

}  // namespace fennrake_host
