// fennrake-host: runs the module's commands on scene files without Layout, through the same
// host contract Layout uses (the substitute host of sim/). The exit statuses are those of
// sim/cli/outcome.h, listed in --help.

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/cli/commands.h"
#include "sim/cli/demo.h"
#include "sim/cli/help.h"
#include "sim/cli/inputs.h"
#include "sim/cli/options.h"
#include "sim/cli/outcome.h"
#include "sim/cli/outputs.h"
#include "sim/cli/selection.h"
#include "sim/cli/text_decode.h"
#include "sim/formats/scene_file.h"
#include "sim/host.h"
#include "sim/plot.h"

namespace fennrake_host {

namespace {

std::string hex(uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*" PRIX64, digits, value);
    return text;
}

}  // namespace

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

// One curve per item and channel, with its state before the run (dashed) when a scene of it
// is given: the plot subcommand.
int plotCommand(const std::vector<std::string>& arguments) {
    const Options options("plot", arguments,
                          {{"out", true}, {"from", true}, {"to", true}, {"before", true}});
    if (options.help()) {
        std::cout << kPlotHelp;
        return 0;
    }
    if (options.positional().size() < 3) {
        options.expectPositional(3, "SCENE ITEM[,ITEM...] CHANNEL [CHANNEL...]");
    }
    const std::string scenePath = options.positional()[0];
    const std::string outPath = options.required("out");
    Outputs outputs;
    outputs.plan("--out", outPath);
    outputs.protect("SCENE", scenePath);
    const sim::Scene scene = loadScene(scenePath);
    const auto beforePath = options.value("before");
    if (beforePath) {
        outputs.protect("--before", *beforePath);
    }
    const std::optional<sim::Scene> before =
        beforePath ? std::optional<sim::Scene>(loadScene(*beforePath)) : std::nullopt;
    // The items of the list in each scene, read by the rule of --select.
    const std::string list = options.positional()[1];
    const std::vector<const sim::Item*> items = ItemFinder(scene).find(list, scenePath + ": ", "");
    const std::vector<const sim::Item*> itemsBefore =
        before ? ItemFinder(*before).find(list, *beforePath + ": ", "")
               : std::vector<const sim::Item*>(items.size(), nullptr);
    const std::vector<std::string> channels(options.positional().begin() + 2,
                                            options.positional().end());
    static const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                           "#8c564b", "#e377c2", "#17becf", "#7f7f7f"};
    std::vector<sim::PlotCurve> curves;
    bool rotations = false;
    bool others = false;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string name = printableUtf8(items[i]->name);
        for (const std::string& channel : channels) {
            const int slot = sim::channelSlotByName(channel);
            if (slot < 0) {
                throw InputError("plot: unknown channel '" + printableUtf8(channel) +
                                 "' (channels are X Y Z H P B SX SY SZ)");
            }
            const bool rotation = slot >= sim::H && slot <= sim::B;
            (rotation ? rotations : others) = true;
            const double scale = rotation ? 57.29577951308232 : 1.0;
            const std::string colour = kColours[curves.size() / (before ? 2 : 1) % 9];
            const std::string label = name + " " + channel;
            for (const sim::Item* item : {itemsBefore[i], items[i]}) {
                if (item == nullptr) {
                    continue;
                }
                if (static_cast<size_t>(slot) >= item->channelCount()) {
                    throw InputError("plot: " + printableUtf8(item->name) + " has no channel " +
                                     channel);
                }
                const bool old = item != items[i];
                curves.push_back({before ? label + (old ? " before" : " after") : label,
                                  &item->envelope(slot), colour, scale, old});
            }
        }
    }
    sim::PlotSettings settings;
    for (size_t i = 0; i < items.size(); ++i) {
        settings.title += (i == 0 ? "" : ", ") + items[i]->name;
    }
    for (size_t i = 0; i < channels.size(); ++i) {
        settings.title += (i == 0 ? ": " : ", ") + channels[i];
    }
    settings.valueLabel = rotations && others ? "value (rotations in degrees)"
                          : rotations         ? "degrees"
                                              : "value";
    if (channels.size() == 1) {
        settings.valueLabel = channels[0] + (rotations ? " (degrees)" : "");
    }
    settings.frameRate = scene.frameRate;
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
    try {
        outputs.write({{"--out", sim::plotSvg(curves, settings)}});
    } catch (const WriteError& failure) {
        std::cerr << "fennrake-host: " << printableUtf8(failure.what()) << "\n";
        return kWriteFailed;
    }
    (outputs.toStandardOutput() ? std::cerr : std::cout) << "Plot written: " << outPath << "\n";
    return kSuccess;
}

namespace {

// Keeps an error on one line whatever the input held.
std::string oneLine(const std::string& text) {
    return printableUtf8(text);
}

struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>&);
};

int demo(const std::vector<std::string>& arguments) {
    return demoCommand(arguments, std::cout);
}

const Subcommand kSubcommands[] = {
    {"list", listCommand}, {"run", runCommand}, {"batch", batchCommand}, {"check", checkCommand},
    {"diff", diffCommand}, {"demo", demo},      {"plot", plotCommand},   {"serve", serveCommand},
};

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        throw InputError("no command given (see fennrake-host --help)");
    }
    std::string command = argv[1];
    std::vector<std::string> arguments(argv + 2, argv + argc);
    if (command == "--version") {
        std::cout << "fennrake-host " << FENNRAKE_VERSION << "\n";
        return kSuccess;
    }
    if (command == "help" && !arguments.empty()) {
        // "help CMD" is "CMD --help".
        if (arguments.size() > 1) {
            throw InputError("help: expected one command name (see fennrake-host --help)");
        }
        command = arguments[0];
        arguments = {"--help"};
    } else if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kOverview;
        return kSuccess;
    }
    for (const Subcommand& subcommand : kSubcommands) {
        if (command == subcommand.name) {
            return subcommand.run(arguments);
        }
    }
    throw InputError("unknown command '" + oneLine(command) + "' (see fennrake-host --help)");
}

}  // namespace

}  // namespace fennrake_host

int main(int argc, char** argv) {
    try {
        return fennrake_host::dispatch(argc, argv);
    } catch (const fennrake_host::InputError& error) {
        std::cout.flush();
        std::cerr << "fennrake-host: " << fennrake_host::oneLine(error.what()) << "\n";
        return fennrake_host::kBadInput;
    } catch (const fennrake_host::WriteError& error) {
        std::cout.flush();
        std::cerr << "fennrake-host: " << fennrake_host::oneLine(error.what()) << "\n";
        return fennrake_host::kWriteFailed;
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "fennrake-host: internal error: " << fennrake_host::oneLine(error.what())
                  << "\n";
        return fennrake_host::kRunFailed;
    }
}
