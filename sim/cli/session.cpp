#include "sim/cli/session.h"

#include "sim/cli/options.h"
#include "sim/cli/report.h"
#include "sim/cli/text_decode.h"
#include "sim/scene_json.h"

namespace fennrake_host {

std::string selectionText(const sim::Scene& scene) {
    std::string text;
    for (ItemId id : scene.selection) {
        text += (text.empty() ? "" : ", ") + itemLabel(scene, id);
    }
    return text.empty() ? "(nothing)" : text;
}

namespace {

void printDialog(std::ostream& out, const sim::PanelHost& panels, const RunSpec& spec) {
    out << "Dialog";
    if (!spec.scriptName.empty()) {
        out << " (" << printableUtf8(spec.scriptName) << ")";
    }
    out << ": ";
    const auto result = panels.lastRunResult();
    if (!result) {
        out << "not opened\n";
    } else {
        out << (*result != 0 ? "confirmed" : "cancelled") << "\n";
    }
    for (const std::string& note : panels.scriptNotes()) {
        out << "  note: " << printableUtf8(note) << "\n";
    }
}

}  // namespace

RunOutcome runAndReport(std::ostream& out, const sim::Module& module, sim::Scene& scene,
                        const RunSpec& spec) {
    out << "Command: " << spec.command << "\n";
    out << "Selection: " << selectionText(scene) << "\n";
    out << "Current time: frame " << shortNumber(scene.currentTime * scene.frameRate) << " ("
        << shortNumber(scene.currentTime) << " s), build " << scene.build << "\n";

    const SceneSnapshot before = SceneSnapshot::take(scene);
    sim::Host host(scene);
    sim::PanelHost panels(host);
    if (spec.script != nullptr) {
        panels.setScript(*spec.script);
    }
    RunOutcome outcome;
    outcome.result = module.run(spec.command, host);
    outcome.misused = !host.violations().empty();

    if (spec.command == "Tallimorph") {
        printDialog(out, panels, spec);
        if (!spec.dialogSvgPath.empty() && !panels.lastRendering().empty()) {
            std::string error;
            if (!sim::writeFileAtomically(spec.dialogSvgPath, panels.lastRendering(), &error)) {
                throw InputError(error);
            }
            out << "Dialog drawn: " << spec.dialogSvgPath << "\n";
        }
    }
    printChanges(out, before, SceneSnapshot::take(scene), scene.frameRate);
    printHostLog(out, host, scene.build);
    if (scene.selection != before.selection) {
        out << "Selection afterwards: " << selectionText(scene) << "\n";
    }
    if (scene.dynamicUpdate != before.dynamicUpdate) {
        out << "Dynamic update afterwards: " << scene.dynamicUpdate << " (was "
            << before.dynamicUpdate << ")\n";
    }
    out << "Result: " << describeResult(outcome.result) << "\n";
    return outcome;
}

}  // namespace fennrake_host
