// `run` and `batch`: commands of the module applied to a scene, with the outputs written only
// when every command did its work.
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "sim/cli/commands.h"
#include "sim/cli/help.h"
#include "sim/cli/inputs.h"
#include "sim/cli/options.h"
#include "sim/cli/outputs.h"
#include "sim/cli/progress.h"
#include "sim/cli/run_file.h"
#include "sim/cli/run_report.h"
#include "sim/cli/run_steps.h"
#include "sim/cli/selection.h"
#include "sim/cli/session.h"
#include "sim/cli/text_decode.h"
#include "sim/formats/scene_file.h"

namespace fennrake_host {

ReportStyle reportStyle(const Options& options, const std::string& subcommand) {
    ReportStyle style;
    style.quiet = options.flag("quiet");
    if (const auto format = options.value("report")) {
        if (*format != "json" && *format != "text") {
            throw InputError(subcommand + ": --report: unknown format '" + printableUtf8(*format) +
                             "' (json or text)");
        }
        style.json = *format == "json";
    }
    return style;
}

namespace {

// The current time, build and selection of one command, as given.
struct CommandSetting {
    std::optional<std::string> time;
    std::optional<std::string> frame;
    std::vector<std::string> select;
};

// `where` prefixes errors of the options ("run: ", "steps.txt: line 2: "), `inScene` those of
// names the scene does not hold ("rig.json: ").
void applySetting(sim::Scene& scene, const CommandSetting& setting,
                  const std::vector<ItemId>& defaultSelection, double defaultTime,
                  const std::string& where, const std::string& inScene) {
    scene.currentTime = defaultTime;
    if (setting.time) {
        scene.currentTime = parseFiniteNumber(where + "--time", *setting.time);
    }
    if (setting.frame) {
        scene.currentTime = parseInteger(where + "--frame", *setting.frame, INT32_MIN, INT32_MAX) *
                            (1.0 / scene.frameRate);
    }
    scene.selection = setting.select.empty() ? defaultSelection
                                             : resolveSelection(scene, setting.select, inScene);
    if (scene.selection.empty()) {
        throw InputError(inScene +
                         "nothing is selected: the scene selects no item (give --select)");
    }
}

void applyBuild(sim::Scene& scene, const Options& options, const std::string& subcommand) {
    if (const auto build = options.value("build")) {
        scene.build = parseInteger(subcommand + ": --build", *build, 0, 0xFFF);
    }
}

// The scene a run works on stays until the program ends, which hands all of its memory back
// at once: freeing a big scene key by key takes a few percent of the run. The one pointer to
// it stays reachable to the end, so leak checkers do not count it. A program runs one `run` or
// `batch`.
sim::Scene& keptToTheEnd(sim::Scene&& scene) {
    static sim::Scene* kept = nullptr;
    kept = new sim::Scene(std::move(scene));
    return *kept;
}

// The scene's text, made as it goes into the file: never held whole. In the scene's own format
// unless the output's name ends in the other format's extension.
sim::ByteSource sceneText(const sim::Scene& scene, const std::string& path) {
    const sim::SceneFormat format = sim::formatForPath(path, sim::formatOf(scene));
    return [&scene, format](const sim::ChunkSink& sink, std::string* error) {
        TerminalProgress progress("writing the scene");
        std::string reason;
        if (!sim::formatScene(scene, format, sink, &reason, &progress)) {
            if (error != nullptr && !reason.empty()) {
                *error = reason;
            }
            return false;
        }
        return true;
    };
}

// Whether lines for reading go to standard error beside a JSON report: not when the report is
// there itself (an output on standard output), nor with --quiet --report json.
bool errorLines(const ReportStyle& style, const Outputs& outputs) {
    return !(style.json && (style.quiet || outputs.toStandardOutput()));
}

// The end of a run: the outputs written when every command did its work, the report's end,
// and on failure the module's messages and one closing line on standard error. `failed` is
// the record of the command that did not do its work (null when every one did).
int finish(const ReportStyle& style, Outputs& outputs, RunReport& report, const RunRecord* failed,
           const std::string& place,
           const std::function<std::map<std::string, OutputBytes>(int status)>& outputBytes) {
    int status = failed == nullptr ? kSuccess : failed->status;
    std::string problem =
        failed == nullptr ? "" : (place.empty() ? "" : place + ": ") + failed->problem;
    std::vector<std::string> written;
    if (status == kSuccess || status == kRefused || status == kNotConfirmed) {
        try {
            written = outputs.write(outputBytes(status));
        } catch (const WriteError& error) {
            status = kWriteFailed;
            problem = printableUtf8(error.what());
            written = error.written;  // replaced, and not put back
        }
    }
    report.finish(status, problem, written);
    if (status != kSuccess && errorLines(style, outputs)) {
        if (failed != nullptr && status != kBadInput) {
            printMessagesForError(std::cerr, *failed);
        }
        std::string what = status == kBadInput ? "" : "; nothing was written";
        for (size_t i = 0; i < written.size(); ++i) {
            what = (i == 0 ? "; written only: " : what + ", ") + printableUtf8(written[i]);
        }
        std::cerr << "fennrake-host: " << problem << what << "\n";
    }
    return status;
}

std::ostream& reportStream(const Outputs& outputs) {
    return outputs.toStandardOutput() ? std::cerr : std::cout;
}

}  // namespace

int runCommand(const std::vector<std::string>& arguments) {
    const Options options("run", arguments,
                          {{"scene", true},
                           {"select", true, true},
                           {"command", true},
                           {"time", true},
                           {"frame", true},
                           {"build", true},
                           {"dialog", true},
                           {"dialog-svg", true},
                           {"out", true},
                           {"report", true},
                           {"quiet", false},
                           {"force", false}});
    if (options.help()) {
        std::cout << kRunHelp;
        return kSuccess;
    }
    options.expectPositional(1, "MODULE");
    const ReportStyle style = reportStyle(options, "run");
    const std::string scenePath = options.required("scene");
    const std::string command = options.required("command");
    if (options.value("time") && options.value("frame")) {
        throw InputError("run: give either --time or --frame, not both");
    }
    const auto scriptPath = options.value("dialog");
    if (scriptPath && command != "Tallimorph") {
        throw InputError("run: --dialog drives the Tallimorph dialog; " + printableUtf8(command) +
                         " has none");
    }
    if (options.value("dialog-svg") && !scriptPath) {
        throw InputError("run: --dialog-svg draws the dialog a --dialog script confirms");
    }
    // Everything is checked before the module runs, the output paths first, so that bad input
    // never leaves a half-done run.
    Outputs outputs(options.flag("force"));
    if (const auto out = options.value("out")) {
        outputs.plan("--out", *out);
    }
    if (const auto svg = options.value("dialog-svg")) {
        outputs.plan("--dialog-svg", *svg);
    }
    outputs.protect("--scene", scenePath, "--out");
    outputs.protect("module", options.positional()[0]);
    requireOneStandardInput({{"--scene", scenePath}, {"--dialog", scriptPath.value_or("")}},
                            "run: ");
    const std::unique_ptr<sim::Module> module = loadModule(options.positional()[0]);
    requireCommand(*module, command, "run: ");
    std::optional<sim::DialogScript> script;
    if (scriptPath) {
        outputs.protect("--dialog", *scriptPath);
        script = loadScript(*scriptPath);
    }
    sim::Scene& scene = keptToTheEnd(loadScene(scenePath));
    applyBuild(scene, options, "run");
    const double sceneTime = scene.currentTime;
    applySetting(scene, {options.value("time"), options.value("frame"), options.values("select")},
                 scene.selection, scene.currentTime, "run: ", scenePath + ": ");

    const RunRecord record = runOnScene(
        *module, scene, RunSpec{command, script ? &*script : nullptr, scriptPath.value_or("")});
    RunReport report(style, reportStream(outputs), "run", false);
    report.add(record, "");
    return finish(style, outputs, report, record.status == kSuccess ? nullptr : &record, "",
                  [&](int status) {
                      // The scene only when the command did its work; the drawing whenever the
                      // script confirmed the dialog, also when the module then rejected the
                      // choices or found nothing to do: it shows what was confirmed.
                      std::map<std::string, OutputBytes> bytes;
                      if (outputs.planned("--out") && status == kSuccess) {
                          // A .lws file keeps its own current frame: --frame says where the
                          // command ran, as in batch, not an edit of the scene.
                          if (sim::formatForPath(*options.value("out"), sim::formatOf(scene)) ==
                              sim::SceneFormat::Lws) {
                              scene.currentTime = sceneTime;
                          }
                          bytes["--out"] = sceneText(scene, *options.value("out"));
                      }
                      if (outputs.planned("--dialog-svg") && !record.dialogRendering.empty()) {
                          bytes["--dialog-svg"] = record.dialogRendering;
                      }
                      return bytes;
                  });
}

int batchCommand(const std::vector<std::string>& arguments) {
    const Options options("batch", arguments,
                          {{"scene", true},
                           {"steps", true},
                           {"build", true},
                           {"out", true},
                           {"report", true},
                           {"quiet", false},
                           {"force", false}});
    if (options.help()) {
        std::cout << kBatchHelp;
        return kSuccess;
    }
    options.expectPositional(1, "MODULE");
    const ReportStyle style = reportStyle(options, "batch");
    const std::string scenePath = options.required("scene");
    const std::string stepsPath = options.required("steps");
    Outputs outputs(options.flag("force"));
    if (const auto out = options.value("out")) {
        outputs.plan("--out", *out);
    }
    outputs.protect("--scene", scenePath, "--out");
    outputs.protect("--steps", stepsPath);
    requireOneStandardInput({{"--scene", scenePath}, {"--steps", stepsPath}}, "batch: ");
    outputs.protect("module", options.positional()[0]);
    const std::vector<RunStep> steps = parseRunFile(readTextFile(stepsPath, "run file"), stepsPath);
    const std::unique_ptr<sim::Module> module = loadModule(options.positional()[0]);
    sim::Scene& scene = keptToTheEnd(loadScene(scenePath));
    applyBuild(scene, options, "batch");
    const std::vector<ItemId> sceneSelection = scene.selection;
    const double sceneTime = scene.currentTime;

    // Every step is checked before the first one runs.
    const std::vector<CheckedStep> checked = checkRunSteps(
        *module, stepsPath, steps,
        [&](const CheckedStep& next) {
            applySetting(scene, {next.step.time, next.step.frame, next.step.select}, sceneSelection,
                         sceneTime, next.place + ": ", next.place + ": ");
        },
        [&](const std::string& script) { outputs.protect("--dialog", script); });

    // Each step is reported as soon as it ran, and only the record of a failing step is kept.
    RunReport report(style, reportStream(outputs), "batch", true);
    std::optional<RunRecord> failed;
    std::string failedPlace;
    for (const CheckedStep& next : checked) {
        const RunStep& step = next.step;
        applySetting(scene, {step.time, step.frame, step.select}, sceneSelection, sceneTime,
                     next.place + ": ", next.place + ": ");
        RunRecord record = runOnScene(
            *module, scene,
            RunSpec{step.command, next.script ? &*next.script : nullptr, step.dialog.value_or("")});
        report.add(record, next.place);
        if (record.status != kSuccess) {
            failed = std::move(record);
            failedPlace = next.place;
            break;  // the first failing step ends the run
        }
    }
    scene.currentTime = sceneTime;
    scene.selection = sceneSelection;
    return finish(style, outputs, report, failed ? &*failed : nullptr, failedPlace,
                  [&](int status) {
                      std::map<std::string, OutputBytes> bytes;
                      if (outputs.planned("--out") && status == kSuccess) {
                          bytes["--out"] = sceneText(scene, *options.value("out"));
                      }
                      return bytes;
                  });
}

}  // namespace fennrake_host
