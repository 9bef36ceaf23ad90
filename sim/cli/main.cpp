// fennrake-host: runs the module's commands on scene files without Layout, through the same
// host contract Layout uses (the substitute host of sim/).
//
// Exit status: 0 success; 1 the module's run failed (a result other than 0, or a misuse of
// the host); 2 bad input (arguments, scene, script, module file), with nothing written.

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/cli/demo.h"
#include "sim/cli/options.h"
#include "sim/cli/progress.h"
#include "sim/cli/report.h"
#include "sim/cli/session.h"
#include "sim/cli/text_decode.h"
#include "sim/host.h"
#include "sim/panel.h"
#include "sim/plot.h"
#include "sim/scene_json.h"

namespace fennrake_host {

namespace {

constexpr const char* kOverview =
    "usage: fennrake-host COMMAND [ARGUMENTS]\n"
    "\n"
    "Runs the commands of a Layout module on scene files, without Layout.\n"
    "\n"
    "  list MODULE                      the module's servers: class, name and tags\n"
    "  run MODULE --scene SCENE --command NAME [options]\n"
    "                                   run one command on a scene and report what changed\n"
    "  demo [--module PATH] [--plot PATH]\n"
    "                                   the example rig through every command\n"
    "  plot SCENE ITEM CHANNEL --out FILE.svg [--from F --to F]\n"
    "                                   one channel's curve as SVG\n"
    "\n"
    "'fennrake-host COMMAND --help' describes each command. Exit status: 0 success, 1 the\n"
    "module's run failed, 2 bad input (nothing is written then).\n";

constexpr const char* kListHelp =
    "usage: fennrake-host list MODULE\n"
    "\n"
    "Loads a module file and prints its descriptor and every server it offers: the server\n"
    "class, the name and the tags (code and text).\n";

constexpr const char* kRunHelp =
    "usage: fennrake-host run MODULE --scene SCENE --command NAME [--select NAMES]\n"
    "                         [--time SECONDS | --frame N] [--build N] [--dialog SCRIPT]\n"
    "                         [--dialog-svg FILE.svg] [--out SCENE_OUT]\n"
    "\n"
    "Loads the scene, selects the named items in that order, runs the command and prints the\n"
    "keys and limits that changed (item, channel, time, before -> after; rotations in\n"
    "degrees), the commands Layout received (refused ones marked), the messages shown and\n"
    "the result.\n"
    "\n"
    "  --scene SCENE     the scene file (JSON, see docs/scene-format.md)\n"
    "  --command NAME    a server name of the module, e.g. Tallimorph or Reset_Position\n"
    "  --select NAMES    comma-separated item names, in selection order (default: the\n"
    "                    scene's own selection); a bone whose name is shared is OWNER/BONE\n"
    "  --time SECONDS    the current time (default: the scene's)\n"
    "  --frame N         the current time as a frame: N / frame rate\n"
    "  --build N         the host build number to report (0 to 4095; default: the scene's)\n"
    "  --dialog SCRIPT   a dialog script that drives the Tallimorph dialog (see\n"
    "                    examples/dialog/); without one the dialog is cancelled\n"
    "  --dialog-svg FILE.svg\n"
    "                    draw the dialog as it stood when the script confirmed it\n"
    "  --out SCENE_OUT   write the changed scene there, only when the run succeeded (an\n"
    "                    existing file is replaced whole, never half-written)\n";

constexpr const char* kPlotHelp =
    "usage: fennrake-host plot SCENE ITEM CHANNEL --out FILE.svg [--from F --to F]\n"
    "\n"
    "Draws one channel (X Y Z H P B SX SY SZ) of one item as the host evaluates it, with its\n"
    "keys marked; rotations in degrees. The range is in frames, both ends included; by\n"
    "default the preview range widened to take in every key.\n";

std::vector<std::string> splitNames(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma - start);
        if (name.empty()) {
            throw InputError("run: --select: empty item name in '" + list + "'");
        }
        names.push_back(name);
        if (comma == std::string::npos) {
            return names;
        }
        start = comma + 1;
    }
}

std::unique_ptr<sim::Module> loadModule(const std::string& path) {
    std::string error;
    std::unique_ptr<sim::Module> module = sim::Module::load(path, &error);
    if (!module || module->descriptor() == nullptr) {
        throw InputError(path + ": cannot load the module" + (error.empty() ? "" : ": " + error));
    }
    return module;
}

sim::Scene loadScene(const std::string& path) {
    sim::Scene scene;
    std::string error;
    TerminalProgress progress("reading " + path);
    if (!sim::loadSceneFile(path, scene, &error, &progress)) {
        throw InputError(error);
    }
    return scene;
}

std::string readTextFile(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError(path + ": cannot read the " + what);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string hex(uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*" PRIX64, digits, value);
    return text;
}

std::string serverNames(const sim::Module& module) {
    std::string names;
    for (const ServerRecord* server = module.descriptor()->servers;
         server != nullptr && server->serverName != nullptr; ++server) {
        names += (names.empty() ? "" : ", ") + printableUtf8(server->serverName);
    }
    return names;
}

int listCommand(const std::vector<std::string>& arguments) {
    const Options options("list", arguments, {});
    if (options.help()) {
        std::cout << kListHelp;
        return 0;
    }
    options.expectPositional(1, "MODULE");
    const std::string path = options.positional()[0];
    const std::unique_ptr<sim::Module> module = loadModule(path);
    const ModuleDescriptor* descriptor = module->descriptor();
    std::cout << "Module: " << path << "\n";
    std::cout << "Descriptor: sync " << hex(descriptor->syncValue, 8) << ", version "
              << descriptor->descriptorVersion << ", machine " << hex(descriptor->machineCode, 3)
              << "\n";
    int count = 0;
    std::ostringstream lines;
    for (const ServerRecord* server = descriptor->servers;
         server != nullptr && (server->serverClass != nullptr || server->serverName != nullptr ||
                               server->activate != nullptr || server->tags != nullptr);
         ++server) {
        ++count;
        lines << "  " << count << ". "
              << (server->serverClass ? printableUtf8(server->serverClass) : "(null)") << "  "
              << (server->serverName ? printableUtf8(server->serverName) : "(null)")
              << (server->activate == nullptr ? "  (no activation function)" : "") << "\n";
        for (const ServerTag* tag = server->tags; tag != nullptr && tag->text != nullptr; ++tag) {
            lines << "       tag " << hex(tag->code, 8) << " \"" << printableUtf8(tag->text)
                  << "\"\n";
        }
    }
    std::cout << "Servers (" << count << "):\n" << lines.str();
    return 0;
}

void selectNames(sim::Scene& scene, const std::string& scenePath, const std::string& list) {
    scene.selection.clear();
    for (const std::string& name : splitNames(list)) {
        std::string error;
        const sim::Item* item = sim::resolveItemName(scene, name, &error);
        if (item == nullptr) {
            throw InputError(scenePath + ": --select: " + error);
        }
        scene.selection.push_back(item->id);
    }
}

std::optional<sim::DialogScript> loadScript(const std::string& path) {
    std::string error;
    std::optional<sim::DialogScript> script =
        sim::DialogScript::parse(readTextFile(path, "dialog script"), &error);
    if (!script) {
        throw InputError(path + ": " + error);
    }
    return script;
}

int runCommand(const std::vector<std::string>& arguments) {
    const Options options("run", arguments,
                          {{"scene", true},
                           {"select", true},
                           {"command", true},
                           {"time", true},
                           {"frame", true},
                           {"build", true},
                           {"dialog", true},
                           {"dialog-svg", true},
                           {"out", true}});
    if (options.help()) {
        std::cout << kRunHelp;
        return 0;
    }
    options.expectPositional(1, "MODULE");
    const std::string scenePath = options.required("scene");
    const std::string command = options.required("command");
    if (options.value("time") && options.value("frame")) {
        throw InputError("run: give either --time or --frame, not both");
    }
    // Everything is checked before the module runs, so bad input never leaves a half-done run.
    const std::unique_ptr<sim::Module> module = loadModule(options.positional()[0]);
    if (module->server(command) == nullptr) {
        throw InputError("run: unknown command '" + printableUtf8(command) +
                         "'; the module offers: " + serverNames(*module));
    }
    sim::Scene scene = loadScene(scenePath);
    if (const auto time = options.value("time")) {
        scene.currentTime = parseFiniteNumber("run: --time", *time);
    }
    if (const auto frame = options.value("frame")) {
        scene.currentTime =
            parseInteger("run: --frame", *frame, INT32_MIN, INT32_MAX) * (1.0 / scene.frameRate);
    }
    if (const auto build = options.value("build")) {
        scene.build = parseInteger("run: --build", *build, 0, 0xFFF);
    }
    if (const auto names = options.value("select")) {
        selectNames(scene, scenePath, *names);
    }
    std::optional<sim::DialogScript> script;
    const auto scriptPath = options.value("dialog");
    if (scriptPath) {
        if (command != "Tallimorph") {
            throw InputError("run: --dialog drives the Tallimorph dialog; " +
                             printableUtf8(command) + " has none");
        }
        script = loadScript(*scriptPath);
    }
    const auto svgPath = options.value("dialog-svg");
    if (svgPath && !scriptPath) {
        throw InputError("run: --dialog-svg draws the dialog a --dialog script confirms");
    }

    const RunOutcome outcome = runAndReport(std::cout, *module, scene,
                                            RunSpec{command, script ? &*script : nullptr,
                                                    scriptPath.value_or(""), svgPath.value_or("")});
    if (!outcome.ok()) {
        std::cout << "The run failed: the scene was not written.\n";
        return 1;
    }
    if (const auto out = options.value("out")) {
        std::string error;
        TerminalProgress progress("writing " + *out);
        if (!sim::writeSceneFile(*out, scene, &error, &progress)) {
            throw InputError(error);
        }
        std::cout << "Scene written: " << *out << "\n";
    }
    return 0;
}

int plotCommand(const std::vector<std::string>& arguments) {
    const Options options("plot", arguments, {{"out", true}, {"from", true}, {"to", true}});
    if (options.help()) {
        std::cout << kPlotHelp;
        return 0;
    }
    options.expectPositional(3, "SCENE ITEM CHANNEL");
    const std::string scenePath = options.positional()[0];
    const std::string outPath = options.required("out");
    const sim::Scene scene = loadScene(scenePath);
    std::string error;
    const sim::Item* item = sim::resolveItemName(scene, options.positional()[1], &error);
    if (item == nullptr) {
        throw InputError(scenePath + ": " + error);
    }
    const std::string channel = options.positional()[2];
    const int slot = sim::channelSlotByName(channel);
    if (slot < 0) {
        throw InputError("plot: unknown channel '" + printableUtf8(channel) +
                         "' (channels are X Y Z H P B SX SY SZ)");
    }
    if (static_cast<size_t>(slot) >= item->channelCount()) {
        throw InputError("plot: " + printableUtf8(item->name) + " has no channel " + channel);
    }
    sim::PlotSettings settings;
    settings.title = item->name + " " + channel;
    const bool rotation = slot >= sim::H && slot <= sim::B;
    settings.valueLabel = channel + (rotation ? " (degrees)" : "");
    settings.valueScale = rotation ? 57.29577951308232 : 1.0;
    settings.frameRate = scene.frameRate;
    const std::vector<sim::PlotCurve> curves = {
        {item->name + " " + channel, &item->envelope(slot), "#1f77b4"}};
    settings.fromFrame = scene.previewFirstFrame;
    settings.toFrame = scene.previewLastFrame;
    sim::widenToKeys(curves, scene.frameRate, settings.fromFrame, settings.toFrame);
    if (const auto from = options.value("from")) {
        settings.fromFrame = parseFiniteNumber("plot: --from", *from);
    }
    if (const auto to = options.value("to")) {
        settings.toFrame = parseFiniteNumber("plot: --to", *to);
    }
    if (!(settings.toFrame > settings.fromFrame)) {
        throw InputError("plot: the range is empty: --to must be above --from");
    }
    if (!sim::writeFileAtomically(outPath, sim::plotSvg(curves, settings), &error)) {
        throw InputError(error);
    }
    std::cout << "Plot written: " << outPath << "\n";
    return 0;
}

// Keeps an error on one line whatever the input held.
std::string oneLine(const std::string& text) {
    return printableUtf8(text);
}

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << kOverview;
        return 2;
    }
    const std::string command = argv[1];
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kOverview;
        return 0;
    }
    if (command == "list") {
        return listCommand(arguments);
    }
    if (command == "run") {
        return runCommand(arguments);
    }
    if (command == "demo") {
        return demoCommand(arguments, std::cout);
    }
    if (command == "plot") {
        return plotCommand(arguments);
    }
    throw InputError("unknown command '" + command + "' (see fennrake-host --help)");
}

}  // namespace

}  // namespace fennrake_host

int main(int argc, char** argv) {
    try {
        return fennrake_host::dispatch(argc, argv);
    } catch (const fennrake_host::InputError& error) {
        std::cout.flush();
        std::cerr << "fennrake-host: " << fennrake_host::oneLine(error.what()) << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "fennrake-host: internal error: " << fennrake_host::oneLine(error.what())
                  << "\n";
        return 2;
    }
}
