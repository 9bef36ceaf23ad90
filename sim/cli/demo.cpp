/*
 * Plays a fixed table of commands against an example scene compiled into the program, prints a
 * report of each run and plots one item's heading before and after a run. The command settles the
 * plot's path, loads the module once, then for each table row parses a new scene, selects the
 * row's items, sets the time, parses the row's dialog script if it has one, and runs the command.
 * A run that ends with another status than success is noted and the tour goes on, but an
 * InputError leaves the loop at once. The scene, the script and the earlier curve live for one
 * turn of the loop; the module and the output plan are shared by all turns.
 */
#include "sim/cli/demo.h"

#include <memory>

#include "examples_embedded.h"
#include "sim/cli/inputs.h"
#include "sim/cli/options.h"
#include "sim/cli/outputs.h"
#include "sim/cli/session.h"
#include "sim/formats/scene_file.h"
#include "sim/plot.h"

namespace fennrake_host {

namespace {

// Describes what the table in demoRuns() and the defaults in demoCommand() do, so the three change
// together: the counts given here are the table's 7 + 3 + 12 = 22 rows, and the default plot name
// is repeated in the value_or() of the plan.
constexpr const char* kDemoHelp =
    "usage: fennrake-host demo [--module PATH] [--plot PATH] [--force]\n"
    "\n"
    "Runs the built-in example rig (examples/rig.json) through every command of the module:\n"
    "the seven reset commands, the three limit commands and Tallimorph once per keying mode,\n"
    "each driven by its example dialog script (examples/dialog/). Every run starts from the\n"
    "rig as saved and prints what it changed, the commands Layout received, the messages\n"
    "shown and the result. It also writes an SVG plot of Arm_R's heading before and after the\n"
    "sequence copy.\n"
    "\n"
    "  --module PATH  the module to load (default: Fennrake.p beside this program)\n"
    "  --plot PATH    where to write the plot (default: ./fennrake-demo-plot.svg)\n"
    "  --force        replace the plot also when it is a read-only file\n";

// Both the key looked up among the embedded files and the name shown in error messages, so it has
// to match the embedded path exactly.
constexpr const char* kRigPath = "examples/rig.json";

// One row of the tour. The table fills it by position, so a field added or moved here means
// changing every row.
struct DemoRun {
    const char* title;
    const char* command;
    // The order counts: the first item is the one plotted, and the last is named in the plot's
    // title as the source of the copy.
    std::vector<std::string> selection;
    int frame;           // the current frame of the run
    // Null for the commands that run without a dialog script; demoCommand() tests for this before
    // it parses or prints the path.
    const char* script;  // Tallimorph: the example dialog script
    // Set in one row alone. The plot has a single target, and its title names the sequence copy,
    // so a second row with it set would need a target and a title of its own.
    bool plot;           // plot the first selected item's heading before and after
};

// The same selections and frames as the command lines in examples/README.md.
const std::vector<DemoRun>& demoRuns() {
    // Built at the first call and kept until the program ends, so the reference returned stays
    // valid for the whole tour.
    static const std::vector<DemoRun> runs = {
        {"Reset the hands' position", "Reset_Position", {"Hand_L", "Hand_R"}, 15, nullptr, false},
        {"Reset the left arm's rotation", "Reset_Rotation", {"Arm_L"}, 10, nullptr, false},
        {"Reset the body's scale", "Reset_Scalling", {"Body"}, 30, nullptr, false},
        {"Reset the left arm's heading and bank",
         "Reset_Rotate(HB)",
         {"Arm_L"},
         20,
         nullptr,
         false},
        {"Bones back to their initial position",
         "Reset_Init_Pos",
         {"Arm_L", "Leg_L"},
         5,
         nullptr,
         false},
        {"Right arm back to its initial rotation", "Reset_Init_Rot", {"Arm_R"}, 5, nullptr, false},
        {"Body back to its initial scale", "Reset_Init_Scl", {"Body"}, 5, nullptr, false},
        {"Copy the left arm's limits to the right arm and leg",
         "Limits_Copy",
         {"Arm_R", "Leg_R", "Arm_L"},
         0,
         nullptr,
         false},
        {"Copy limits within a selected pair",
         "Limits_Pair",
         {"Leg_R", "Leg_L"},
         0,
         nullptr,
         false},
        {"Copy limits to the mirror partner", "Limits_PairFind", {"Arm_L"}, 0, nullptr, false},
        {"Set a value", "Tallimorph", {"Arm_L"}, 0, "examples/dialog/mode-01-set-value.txt", false},
        {"Copy", "Tallimorph", {"Hand_R", "Hand_L"}, 15, "examples/dialog/mode-02-copy.txt", false},
        {"Copy a sequence, mirrored",
         "Tallimorph",
         {"Arm_R", "Arm_L"},
         0,
         "examples/dialog/mode-03-copy-sequence.txt",
         true},
        {"Copy within a pair",
         "Tallimorph",
         {"Leg_R", "Leg_L"},
         15,
         "examples/dialog/mode-04-copy-pair.txt",
         false},
        {"Copy a sequence within a pair",
         "Tallimorph",
         {"Arm_R", "Arm_L"},
         0,
         "examples/dialog/mode-05-copy-pair-sequence.txt",
         false},
        {"Add a value",
         "Tallimorph",
         {"Arm_L", "Arm_R"},
         0,
         "examples/dialog/mode-06-add-value.txt",
         false},
        {"Add extra",
         "Tallimorph",
         {"Hand_L", "Hand_R"},
         0,
         "examples/dialog/mode-07-add-extra.txt",
         false},
        {"Add to a sequence",
         "Tallimorph",
         {"Leg_L"},
         0,
         "examples/dialog/mode-08-add-sequence.txt",
         false},
        {"Add extra to a sequence",
         "Tallimorph",
         {"Leg_L", "Leg_R"},
         0,
         "examples/dialog/mode-09-add-seq-extra.txt",
         false},
        {"Copy to the mirror partner",
         "Tallimorph",
         {"Arm_L"},
         20,
         "examples/dialog/mode-10-copy-findpair.txt",
         false},
        {"Copy a sequence to the mirror partner",
         "Tallimorph",
         {"Leg_L"},
         0,
         "examples/dialog/mode-11-copy-findpair-sequence.txt",
         false},
        {"Repeat an item's own sequence",
         "Tallimorph",
         {"Arm_L"},
         0,
         "examples/dialog/mode-12-copy-sequence-own.txt",
         false},
    };
    return runs;
}

// Parses the embedded text anew at each call, so what one run changes in its scene does not reach
// the next.
sim::Scene loadRig() {
    sim::Scene scene;
    std::string error;
    if (!sim::parseScene(exampleText(kRigPath), scene, &error)) {
        throw InputError(std::string("built-in ") + kRigPath + ": " + error);
    }
    return scene;
}

// Replaces the selection the rig was saved with and keeps the order of the names. A name that does
// not resolve throws, with the earlier ones already selected; the caller's scene is then dropped.
void selectByName(sim::Scene& scene, const std::vector<std::string>& names) {
    scene.selection.clear();
    for (const std::string& name : names) {
        std::string error;
        const sim::Item* item = sim::resolveItemName(scene, name, &error);
        if (item == nullptr) {
            throw InputError(std::string("built-in ") + kRigPath + ": " + error);
        }
        scene.selection.push_back(item->id);
    }
}

sim::DialogScript builtInScript(const char* path) {
    const char* text = exampleText(path);
    std::string error;
    // A path that is not embedded and a text that does not parse both end as an empty optional.
    // The message below tells them apart: "missing" for the first, the parser's own error for the
    // second.
    std::optional<sim::DialogScript> script =
        text != nullptr ? sim::DialogScript::parse(text, &error) : std::nullopt;
    if (!script) {
        throw InputError(std::string("built-in ") + path + ": " +
                         (text != nullptr ? error : "missing"));
    }
    return *script;
}

// The curves hold pointers to both envelopes, which therefore have to live until plotSvg() has
// returned. The axis label is fixed to H, so plotting another channel means changing it here too.
void writePlot(Outputs& outputs, const sim::Envelope& before, const sim::Envelope& after,
               const sim::Scene& scene, const std::string& title, std::ostream& out) {
    sim::PlotSettings settings;
    settings.title = title;
    settings.valueLabel = "H (degrees)";
    settings.frameRate = scene.frameRate;
    settings.fromFrame = scene.previewFirstFrame;
    settings.toFrame = scene.previewLastFrame;
    // The factor is 180 / pi and turns radians into the degrees of the label: a heading of 1.5708
    // is drawn at 90.
    const std::vector<sim::PlotCurve> curves = {{"before", &before, "#999999", 57.29577951308232},
                                                {"after", &after, "#d62728", 57.29577951308232}};
    // Done before the drawing, since the preview range alone could leave keys outside the plot.
    sim::widenToKeys(curves, scene.frameRate, settings.fromFrame, settings.toFrame);
    for (const std::string& path : outputs.write({{"--plot", sim::plotSvg(curves, settings)}})) {
        out << "Plot written: " << path << "\n";
    }
}

}  // namespace

// Compares whole paths, so "./examples/rig.json" finds nothing. The text returned belongs to the
// embedded table and is not to be freed.
const char* exampleText(const std::string& path) {
    for (const ExampleFile& file : kExampleFiles) {
        if (path == file.path) {
            return file.text;
        }
    }
    return nullptr;
}

int demoCommand(const std::vector<std::string>& arguments, std::ostream& out) {
    const Options options("demo", arguments, {{"module", true}, {"plot", true}, {"force", false}});
    if (options.help()) {
        out << kDemoHelp;
        return 0;
    }
    options.expectPositional(0, "no arguments");
    const std::string modulePath = options.value("module").value_or(sim::defaultModulePath());
    // The plot's path is checked before the first run.
    Outputs outputs(options.flag("force"));
    // The name "--plot" is the key under which writePlot() later hands over the contents, so the
    // two have to agree.
    outputs.plan("--plot", options.value("plot").value_or("fennrake-demo-plot.svg"));
    outputs.protect("--module", modulePath);
    const std::unique_ptr<sim::Module> module = loadModule(modulePath);

    const auto& runs = demoRuns();
    std::vector<std::string> failures;
    for (size_t i = 0; i < runs.size(); ++i) {
        const DemoRun& run = runs[i];
        out << "=== " << i + 1 << "/" << runs.size() << ": " << run.title << " (" << run.command
            << (run.script != nullptr ? std::string(", ") + run.script : std::string()) << ")"
            << " ===\n";
        sim::Scene scene = loadRig();
        selectByName(scene, run.selection);
        // Turns the frame into seconds: frame 15 at 30 frames a second is 0.5.
        scene.currentTime = run.frame * (1.0 / scene.frameRate);
        std::optional<sim::DialogScript> script;
        if (run.script != nullptr) {
            script = builtInScript(run.script);
        }
        sim::Envelope before;
        const int plotted = sim::H;
        if (run.plot) {
            // Copies the keys before the run, because the command changes the scene in place and
            // the old curve would be gone afterwards.
            before.setKeys(scene.find(scene.selection.front())->envelope(plotted).keys());
        }
        const RunRecord record = runOnScene(
            *module, scene,
            RunSpec{run.command, script ? &*script : nullptr, run.script ? run.script : ""});
        printReport(out, record);
        if (record.status != kSuccess) {
            // Keeps the command's name, not the row's title, so two failed dialog runs show as
            // "Tallimorph Tallimorph" in the closing line.
            failures.push_back(run.command);
        }
        if (run.plot) {
            const sim::Item& item = *scene.find(scene.selection.front());
            writePlot(
                outputs, before, item.envelope(plotted), scene,
                item.name + " H before and after \"3: Copy Sequence\" from " + run.selection.back(),
                out);
        }
        out << "\n";
    }
    out << "Demo: " << runs.size() << " runs, " << failures.size() << " failed";
    for (const std::string& failure : failures) {
        out << " " << failure;
    }
    out << "\n";
    // The single runs' statuses are not passed on: a run that ended with 3 still makes the demo
    // return 1.
    return failures.empty() ? 0 : 1;
}

}  // namespace fennrake_host
