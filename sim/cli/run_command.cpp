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

void applySetting(sim::Scene& scene, const CommandSetting& setting,
                  const std::vector<ItemId>& defaultSelection, double defaultTime,
                  const std::string& where) {
    scene.currentTime = defaultTime;
    if (setting.time) {
        scene.currentTime = parseFiniteNumber(where + "--time", *setting.time);
    }
    if (setting.frame) {
        scene.currentTime = parseInteger(where + "--frame", *setting.frame, INT32_MIN, INT32_MAX) *
                            (1.0 / scene.frameRate);
    }
    scene.selection =
        setting.select.empty() ? defaultSelection : resolveSelection(scene, setting.select, where);
    if (scene.selection.empty()) {
        throw InputError(where + "nothing is selected: the scene selects no item (give --select)");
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

// The scene's text, made as it goes into the file: never held whole.
sim::ByteSource sceneText(const sim::Scene& scene) {
    return [&scene](const sim::ChunkSink& sink, std::string* error) {
        TerminalProgress progress("writing the scene");
        std::string reason;
        if (!sim::formatScene(scene, sink, &reason, &progress)) {
            if (error != nullptr && !reason.empty()) {
                *error = reason;
            }
            return false;
        }
        return true;
    };
}

std::string jsonText(const nlohmann::json& json) {
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The end of a run: the outputs written when every command did its work, the report, and on
// failure the module's messages and one closing line on standard error.
int finish(const ReportStyle& style, Outputs& outputs, std::vector<RunRecord>& records,
           const std::vector<std::string>& places,
           const std::function<std::map<std::string, OutputBytes>(int status)>& outputBytes) {
    int status = kSuccess;
    std::string problem;
    size_t failed = records.size();
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].status != kSuccess) {
            status = records[i].status;
            problem = (places[i].empty() ? "" : places[i] + ": ") + records[i].problem;
            failed = i;
            break;
        }
    }
    std::vector<std::string> written;
    if (status == kSuccess || status == kRefused || status == kNotConfirmed) {
        try {
            written = outputs.write(outputBytes(status));
        } catch (const WriteError& error) {
            status = kWriteFailed;
            problem = printableUtf8(error.what());
            records.back().status = status;  // the report ends with the outcome of the whole run
            records.back().problem = problem;
        }
    }
    // A script that could not be carried out is bad input: one line, no report.
    const bool report = !style.quiet && status != kBadInput;
    std::ostream& out = outputs.toStandardOutput() ? std::cerr : std::cout;
    if (report && style.json) {
        nlohmann::json json;
        if (places.size() == 1 && places[0].empty()) {
            json = reportJson(records[0]);
        } else {
            nlohmann::json steps = nlohmann::json::array();
            for (size_t i = 0; i < records.size(); ++i) {
                nlohmann::json step = reportJson(records[i]);
                step["step"] = places[i];
                steps.push_back(step);
            }
            json["steps"] = steps;
        }
        json["outcome"] = {
            {"status", status},
            {"meaning", exitStatusMeaning(status)},
            {"problem", problem.empty() ? nlohmann::json(nullptr) : nlohmann::json(problem)}};
        json["written"] = written;
        out << jsonText(json);
    } else if (report) {
        for (size_t i = 0; i < records.size(); ++i) {
            if (!places[i].empty()) {
                out << (i > 0 ? "\n" : "") << "=== Step " << i + 1 << " (" << places[i]
                    << ") ===\n";
            }
            printReport(out, records[i]);
        }
        for (const std::string& path : written) {
            out << "Written: " << printableUtf8(path) << "\n";
        }
    }
    out.flush();
    if (status != kSuccess) {
        if (failed < records.size() && status != kBadInput) {
            printMessagesForError(std::cerr, records[failed]);
        }
        std::string what = status == kBadInput ? "" : "; nothing was written";
        for (size_t i = 0; i < written.size(); ++i) {
            what = (i == 0 ? "; written only: " : what + ", ") + printableUtf8(written[i]);
        }
        std::cerr << "fennrake-host: " << problem << what << "\n";
    }
    return status;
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
                           {"quiet", false}});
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
    Outputs outputs;
    if (const auto out = options.value("out")) {
        outputs.plan("--out", *out);
    }
    if (const auto svg = options.value("dialog-svg")) {
        outputs.plan("--dialog-svg", *svg);
    }
    outputs.protect("--scene", scenePath, "--out");
    outputs.protect("module", options.positional()[0]);
    const std::unique_ptr<sim::Module> module = loadModule(options.positional()[0]);
    requireCommand(*module, command, "run: ");
    std::optional<sim::DialogScript> script;
    if (scriptPath) {
        outputs.protect("--dialog", *scriptPath);
        script = loadScript(*scriptPath);
    }
    sim::Scene& scene = keptToTheEnd(loadScene(scenePath));
    applyBuild(scene, options, "run");
    applySetting(scene, {options.value("time"), options.value("frame"), options.values("select")},
                 scene.selection, scene.currentTime, scenePath + ": ");

    std::vector<RunRecord> records;
    records.push_back(runOnScene(
        *module, scene, RunSpec{command, script ? &*script : nullptr, scriptPath.value_or("")}));
    return finish(style, outputs, records, {""}, [&](int status) {
        // The scene only when the command did its work; the drawing whenever the script
        // confirmed the dialog, also when the module then rejected the choices or found nothing
        // to do: it shows what was confirmed.
        std::map<std::string, OutputBytes> bytes;
        if (outputs.planned("--out") && status == kSuccess) {
            bytes["--out"] = sceneText(scene);
        }
        if (outputs.planned("--dialog-svg") && !records[0].dialogRendering.empty()) {
            bytes["--dialog-svg"] = records[0].dialogRendering;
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
                           {"quiet", false}});
    if (options.help()) {
        std::cout << kBatchHelp;
        return kSuccess;
    }
    options.expectPositional(1, "MODULE");
    const ReportStyle style = reportStyle(options, "batch");
    const std::string scenePath = options.required("scene");
    const std::string stepsPath = options.required("steps");
    Outputs outputs;
    if (const auto out = options.value("out")) {
        outputs.plan("--out", *out);
    }
    outputs.protect("--scene", scenePath, "--out");
    outputs.protect("--steps", stepsPath);
    outputs.protect("module", options.positional()[0]);
    const std::vector<RunStep> steps = parseRunFile(readTextFile(stepsPath, "run file"), stepsPath);
    const std::unique_ptr<sim::Module> module = loadModule(options.positional()[0]);
    sim::Scene& scene = keptToTheEnd(loadScene(scenePath));
    applyBuild(scene, options, "batch");
    const std::vector<ItemId> sceneSelection = scene.selection;
    const double sceneTime = scene.currentTime;

    // Every step is checked before the first one runs.
    std::vector<std::optional<sim::DialogScript>> scripts;
    std::vector<std::string> places;
    for (const RunStep& step : steps) {
        const std::string place = stepPlace(stepsPath, step);
        places.push_back(place);
        requireCommand(*module, step.command, place + ": ");
        if (step.dialog && step.command != "Tallimorph") {
            throw InputError(place + ": --dialog drives the Tallimorph dialog; " +
                             printableUtf8(step.command) + " has none");
        }
        applySetting(scene, {step.time, step.frame, step.select}, sceneSelection, sceneTime,
                     place + ": ");
        scripts.emplace_back();
        if (step.dialog) {
            outputs.protect("--dialog", *step.dialog);
            try {
                scripts.back() = loadScript(*step.dialog);
            } catch (const InputError& error) {
                throw InputError(place + ": " + error.what());
            }
        }
    }

    std::vector<RunRecord> records;
    for (size_t i = 0; i < steps.size(); ++i) {
        const RunStep& step = steps[i];
        applySetting(scene, {step.time, step.frame, step.select}, sceneSelection, sceneTime,
                     places[i] + ": ");
        records.push_back(runOnScene(
            *module, scene,
            RunSpec{step.command, scripts[i] ? &*scripts[i] : nullptr, step.dialog.value_or("")}));
        if (records.back().status != kSuccess) {
            break;  // the first failing step ends the run
        }
    }
    places.resize(records.size());
    scene.currentTime = sceneTime;
    scene.selection = sceneSelection;
    return finish(style, outputs, records, places, [&](int status) {
        std::map<std::string, OutputBytes> bytes;
        if (outputs.planned("--out") && status == kSuccess) {
            bytes["--out"] = sceneText(scene);
        }
        return bytes;
    });
}

}  // namespace fennrake_host
