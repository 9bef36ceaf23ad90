// fennrake-host: runs the module's commands on scene files without Layout, through the same
// host contract Layout uses (the substitute host of sim/). The exit statuses are those of
// sim/cli/outcome.h, listed in --help.

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim/cli/batch_scenes.h"
#include "sim/cli/commands.h"
#include "sim/cli/demo.h"
#include "sim/cli/help.h"
#include "sim/cli/inputs.h"
#include "sim/cli/options.h"
#include "sim/cli/outcome.h"
#include "sim/cli/outputs.h"
#include "sim/cli/run_report.h"
#include "sim/cli/selection.h"
#include "sim/cli/suggest.h"
#include "sim/cli/text_decode.h"
#include "sim/formats/scene_file.h"
#include "sim/host.h"
#include "sim/interrupt_cleanup.h"
#include "sim/plot.h"

namespace fennrake_host {

namespace {

// The width is a minimum and does not count the 0x: hex(42, 8) gives 0x0000002A, and a value with
// more digits is printed whole.
std::string hex(uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*" PRIX64, digits, value);
    return text;
}

}  // namespace

// Walks the module's server records once, building the text lines and the JSON array side by side,
// and prints the one that was asked for.
int listCommand(const std::vector<std::string>& arguments) {
    const Options options("list", arguments, {{"report", true}, {"quiet", false}});
    if (options.help()) {
        std::cout << kListHelp;
        return 0;
    }
    options.expectPositional(1, "MODULE");
    const ReportStyle style = reportStyle(options, "list");
    const std::string path = options.positional()[0];
    const std::unique_ptr<sim::Module> module = loadModule(path);
    const ModuleDescriptor* descriptor = module->descriptor();
    // A null pointer becomes a JSON null, so a missing string can be told from an empty one.
    const auto text = [](const char* bytes) {
        return bytes ? nlohmann::json(printableUtf8(bytes)) : nlohmann::json(nullptr);
    };
    int count = 0;
    std::ostringstream lines;
    nlohmann::json servers = nlohmann::json::array();
    // The array ends at a record whose four tested members are all null. A record that lacks just
    // some of them is still listed, with (null) or a remark in place of the gap.
    for (const ServerRecord* server = descriptor->servers;
         server != nullptr && (server->serverClass != nullptr || server->serverName != nullptr ||
                               server->activate != nullptr || server->tags != nullptr);
         ++server) {
        ++count;
        lines << "  " << count << ". "
              << (server->serverClass ? printableUtf8(server->serverClass) : "(null)") << "  "
              << (server->serverName ? printableUtf8(server->serverName) : "(null)")
              << (server->activate == nullptr ? "  (no activation function)" : "") << "\n";
        nlohmann::json tags = nlohmann::json::array();
        // A server's tags end at the first one without text; a null tag pointer means there are
        // none.
        for (const ServerTag* tag = server->tags; tag != nullptr && tag->text != nullptr; ++tag) {
            lines << "       tag " << hex(tag->code, 8) << " \"" << printableUtf8(tag->text)
                  << "\"\n";
            tags.push_back({{"code", tag->code}, {"text", text(tag->text)}});
        }
        servers.push_back({{"class", text(server->serverClass)},
                           {"name", text(server->serverName)},
                           {"activate", server->activate != nullptr},
                           {"tags", tags}});
    }
    // Tested before quiet, so --quiet does not suppress a JSON report.
    if (style.json) {
        JsonReport report(std::cout, "list");
        report.field("module", printableUtf8(path));
        report.field("descriptor", {{"sync", descriptor->syncValue},
                                    {"version", descriptor->descriptorVersion},
                                    {"machine", descriptor->machineCode}});
        report.field("servers", servers);
        report.finish(kSuccess, "", {});
        return kSuccess;
    }
    if (style.quiet) {
        return kSuccess;
    }
    std::cout << "Module: " << path << "\n";
    std::cout << "Descriptor: sync " << hex(descriptor->syncValue, 8) << ", version "
              << descriptor->descriptorVersion << ", machine " << hex(descriptor->machineCode, 3)
              << "\n";
    // The count comes ahead of the servers, which is why their lines were held in a stream until
    // the walk was over.
    std::cout << "Servers (" << count << "):\n" << lines.str();
    return 0;
}

// One curve per item and channel, with its state before the run (dashed) when a scene of it
// is given: the plot subcommand.
int plotCommand(const std::vector<std::string>& arguments) {
    const Options options(
        "plot", arguments,
        {{"out", true}, {"from", true}, {"to", true}, {"before", true}, {"force", false}});
    if (options.help()) {
        std::cout << kPlotHelp;
        return 0;
    }
    // Any number of channels may follow the item list, so the exact count of three is demanded
    // just when there are fewer, which makes the call report the error.
    if (options.positional().size() < 3) {
        options.expectPositional(3, "SCENE ITEM[,ITEM...] CHANNEL [CHANNEL...]");
    }
    const std::string scenePath = options.positional()[0];
    const std::string outPath = options.required("out");
    // The output path and the input paths are both made known to outputs before anything is
    // written.
    Outputs outputs(options.flag("force"));
    outputs.plan("--out", outPath);
    outputs.protect("SCENE", scenePath);
    const sim::Scene scene = loadScene(scenePath);
    const auto beforePath = options.value("before");
    if (beforePath) {
        outputs.protect("--before", *beforePath);
    }
    // Both scenes must live until the plot is written, since items and curves point into them.
    // Giving - for both fails at this second load, as standard input can be read once.
    const std::optional<sim::Scene> before =
        beforePath ? std::optional<sim::Scene>(loadScene(*beforePath)) : std::nullopt;
    // The items of the list in each scene, read by the rule of --select.
    const std::string list = options.positional()[1];
    const std::vector<const sim::Item*> items = ItemFinder(scene).find(list, scenePath + ": ", "");
    // Both vectors are indexed by the same i. Without an earlier scene this one is filled with
    // null pointers to the same length, and the loop below skips them.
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
            // A negative slot means the name is not a channel at all; whether this item has the
            // channel is tested further down.
            if (slot < 0) {
                throw InputError("plot: unknown channel '" + cutText(channel) +
                                 "' (channels are X Y Z H P B SX SY SZ)");
            }
            // H, P and B are treated as one contiguous range of slots, so their order in the
            // enumeration matters here.
            const bool rotation = slot >= sim::H && slot <= sim::B;
            (rotation ? rotations : others) = true;
            // 180 / pi, which turns radians into degrees; other channels are drawn unscaled.
            const double scale = rotation ? 57.29577951308232 : 1.0;
            // With an earlier scene each item and channel adds two curves, so the size is halved
            // to give the pair one colour: sizes 0, 2 and 4 pick colours 0, 1 and 2. The tenth
            // colour wanted is the first again.
            const std::string colour = kColours[curves.size() / (before ? 2 : 1) % 9];
            const std::string label = name + " " + channel;
            // The earlier state goes first, so in curves it comes just ahead of the current one.
            for (const sim::Item* item : {itemsBefore[i], items[i]}) {
                if (item == nullptr) {
                    continue;
                }
                // A valid channel name can still be out of range for an item with fewer channels;
                // envelope(slot) must not be reached then. The earlier item is tested as well as
                // the current one.
                if (static_cast<size_t>(slot) >= item->channelCount()) {
                    throw InputError("plot: " + printableUtf8(item->name) + " has no channel " +
                                     channel);
                }
                // The two pointers come from different scenes, so comparing addresses tells which
                // state this is even when the items are alike.
                const bool old = item != items[i];
                // The curve holds the address of the envelope, not a copy. The label gets before
                // or after just when there are two states to tell apart.
                curves.push_back({before ? label + (old ? " before" : " after") : label,
                                  &item->envelope(slot), colour, scale, old});
            }
        }
    }
    sim::PlotSettings settings;
    // Items A and B with channels X and Y give the title "A, B: X, Y".
    for (size_t i = 0; i < items.size(); ++i) {
        settings.title += (i == 0 ? "" : ", ") + items[i]->name;
    }
    for (size_t i = 0; i < channels.size(); ++i) {
        settings.title += (i == 0 ? ": " : ", ") + channels[i];
    }
    settings.valueLabel = rotations && others ? "value (rotations in degrees)"
                          : rotations         ? "degrees"
                                              : "value";
    // A single channel replaces the general label with its own name, such as "H (degrees)" or "X".
    if (channels.size() == 1) {
        settings.valueLabel = channels[0] + (rotations ? " (degrees)" : "");
    }
    settings.frameRate = scene.frameRate;
    settings.fromFrame = scene.previewFirstFrame;
    settings.toFrame = scene.previewLastFrame;
    // Runs before --from and --to are read, so that a limit given by the user replaces the widened
    // one and is not widened in turn.
    sim::widenToKeys(curves, scene.frameRate, settings.fromFrame, settings.toFrame);
    if (const auto from = options.value("from")) {
        settings.fromFrame = parseFiniteNumber("plot: --from", *from);
    }
    if (const auto to = options.value("to")) {
        settings.toFrame = parseFiniteNumber("plot: --to", *to);
    }
    // Written as a negation so that equal limits are refused, and a NaN would be too: --from 10
    // --to 10 is an empty range.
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

// One row of the command table: the word typed and the function that takes the words after it and
// returns the exit status.
struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>&);
};

// demoCommand also takes a stream, so this wrapper gives it the signature the table needs.
int demo(const std::vector<std::string>& arguments) {
    return demoCommand(arguments, std::cout);
}

// dispatch uses this table both to run a command and to suggest a near name, so a new row covers
// both.
const Subcommand kSubcommands[] = {
    {"list", listCommand},   {"run", runCommand},     {"batch", batchScenesCommand},
    {"check", checkCommand}, {"diff", diffCommand},   {"demo", demo},
    {"plot", plotCommand},   {"serve", serveCommand}, {"convert", convertCommand},
    {"items", itemsCommand},
};

// What a command line asks of its report, read from its words before they are parsed, so that
// bad input of any kind still gives the JSON document asked for, on the stream it would have
// gone to: standard error when an output goes to standard output.
struct Requested {
    std::string subcommand;
    bool json = false;
    bool quiet = false;
    bool outputToStdout = false;
};

// Scans the raw words without refusing any, since its result is needed to report the very errors
// that parsing finds. Each flag can be switched on but not off again.
Requested requested(int argc, char** argv) {
    Requested asked;
    asked.subcommand = argc > 1 ? argv[1] : "";
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        const std::string next = i + 1 < argc ? argv[i + 1] : "";
        // Words after -- are positional, so a file named --quiet there must not change the report.
        if (word == "--") {
            break;
        }
        // Both spellings count: --report=json as one word, or --report followed by json. At the
        // last word next is empty and matches neither json nor -.
        asked.json =
            asked.json || word == "--report=json" || (word == "--report" && next == "json");
        asked.quiet = asked.quiet || word == "--quiet" || word == "-q";
        for (const char* option : {"--out", "-o", "--dialog-svg", "--plot"}) {
            asked.outputToStdout = asked.outputToStdout || (word == option && next == "-") ||
                                   word == std::string(option) + "=-";
        }
    }
    return asked;
}

int dispatch(int argc, char** argv) {
    // This must come before the vector below: with no command, argv + 2 would lie beyond argv +
    // argc.
    if (argc < 2) {
        throw InputError("no command given (see fennrake-host --help)");
    }
    std::string command = argv[1];
    std::vector<std::string> arguments(argv + 2, argv + argc);
    if (command == "--version") {
        std::cout << "fennrake-host " << FENNRAKE_VERSION << "\n";
        return kSuccess;
    }
    // "help plot" goes on to the table as plot with --help. Plain help has no arguments and falls
    // to the branch below, and help with an unknown name ends in the unknown command error.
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
    // help is handled above and has no row in the table, so it is added by hand for the
    // suggestions.
    std::vector<std::string> names = {"help"};
    for (const Subcommand& subcommand : kSubcommands) {
        names.emplace_back(subcommand.name);
    }
    // rfind with position 0 tests for a leading dash, so a mistyped option is compared with
    // options and a mistyped command with commands.
    const std::string suggestion = command.rfind("-", 0) == 0
                                       ? didYouMean(command, {"--version", "--help"})
                                       : didYouMean(command, names);
    throw InputError("unknown command '" + cutText(command) + "'" +
                     (suggestion.empty() ? " (see fennrake-host --help)" : suggestion));
}

}  // namespace

}  // namespace fennrake_host

namespace {

// Bad input, a failed write or an internal error that ended a subcommand before its report: one
// line on standard error and, when a JSON report was asked for, its document.
int failed(const fennrake_host::Requested& asked, int status, const std::string& line,
           const std::string& problem) {
    // Sends out what is still buffered, so that it comes before the error when both streams go to
    // the same place.
    std::cout.flush();
    // With --out - standard output belongs to the plot or other output, and a JSON document there
    // would be mixed into it.
    const bool jsonOnStderr = asked.json && asked.outputToStdout;
    if (asked.json) {
        fennrake_host::JsonReport(jsonOnStderr ? std::cerr : std::cout, asked.subcommand)
            .finish(status, problem, {});
    }
    // The plain line is dropped when JSON is quiet or itself goes to standard error, where it
    // would spoil the document. Without JSON the line is printed even under --quiet.
    if (!(asked.json && (asked.quiet || jsonOnStderr))) {
        std::cerr << "fennrake-host: " << line << "\n";
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before any command runs, so an interrupt during loading or writing is covered as
    // well.
    sim::installInterruptHandlers("fennrake-host");
    using namespace fennrake_host;
    // Worked out ahead of the try block because the handlers need it after dispatch has thrown.
    const Requested asked = requested(argc, argv);
    // Handlers are tried from the top, so the two specific types stand before std::exception, and
    // each gives its own exit status. What is neither bad input nor a failed write is reported as
    // an internal error.
    try {
        return dispatch(argc, argv);
    } catch (const InputError& error) {
        return failed(asked, kBadInput, oneLine(error.what()), oneLine(error.what()));
    } catch (const WriteError& error) {
        return failed(asked, kWriteFailed, oneLine(error.what()), oneLine(error.what()));
    } catch (const std::exception& error) {
        const std::string problem = "internal error: " + oneLine(error.what());
        return failed(asked, kRunFailed, problem, problem);
    }
}
