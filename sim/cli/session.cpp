/*
 * Runs one module command on a scene and gathers what happened into a RunRecord. runOnScene notes
 * the state before the run, lets the module work through a Host and a PanelHost made for that run,
 * then collects changes, commands, messages and violations, and has classify settle the exit
 * status. The scene is altered in place, so a second run on it starts from what the first one
 * left. The report printers read the record alone and need neither the scene nor the host.
 */
#include "sim/cli/session.h"

#include <nlohmann/json.hpp>

#include "sim/cli/text_decode.h"

namespace fennrake_host {

std::string selectionText(const sim::Scene& scene) {
    std::string text;
    for (ItemId id : scene.selection) {
        text += (text.empty() ? "" : ", ") + itemLabel(scene, id);
    }
    return text.empty() ? "(nothing)" : text;
}

namespace {

// Labels are kept as text, not as item ids, so the record still shows what the items were called
// at this moment even if the run changes them.
std::vector<std::string> selectionLabels(const sim::Scene& scene) {
    std::vector<std::string> labels;
    for (ItemId id : scene.selection) {
        labels.push_back(itemLabel(scene, id));
    }
    return labels;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "(nothing)" : text;
}

const char* kindText(sim::Message::Kind kind) {
    switch (kind) {
        case sim::Message::Kind::Error:
            return "error";
        case sim::Message::Kind::Warning:
            return "warning";
        default:
            return "notice";
    }
}

// An empty result means that no dialog ran, which is different from 0, a dialog that ran and was
// cancelled.
const char* dialogText(const std::optional<int32_t>& result) {
    return !result ? "not opened" : *result != 0 ? "confirmed" : "cancelled";
}

// The choices of a confirmed dialog, by the names dialog scripts give the controls.
std::vector<std::pair<std::string, std::string>> confirmedChoices(const sim::PanelState& panel) {
    std::vector<std::pair<std::string, std::string>> choices;
    // A control that is absent or ghosted adds no entry, so the choices list what the user could
    // actually set.
    const auto add = [&](const char* name, const sim::ControlState* control) {
        if (control != nullptr && !control->ghosted) {
            choices.emplace_back(name, sim::decodeLabel(control->valueText()));
        }
    };
    add("mode", panel.popup("mode"));
    add("item", panel.popup("item"));
    add("Frame", panel.edit("Frame"));
    add("-", panel.edit("-"));
    add("Shift", panel.edit("Shift"));
    // Each group of toggles becomes one entry of slot names separated by spaces. If the panel has
    // the toggles but none is on, the entry stays with an empty text, which the report prints as
    // "(none)"; if it has no such toggles there is no entry.
    for (const char which : {'A', 'R'}) {
        std::string slots;
        bool any = false;
        for (int slot = 0; slot < 9; ++slot) {
            const sim::ControlState* toggle = panel.toggle(which, slot);
            if (toggle != nullptr) {
                any = true;
                if (toggle->integer != 0) {
                    slots += (slots.empty() ? "" : " ") + std::string(slotName(slot));
                }
            }
        }
        if (any) {
            choices.emplace_back(which == 'A' ? "targets" : "reversed", slots);
        }
    }
    for (int slot = 0; slot < 9; ++slot) {
        const sim::ControlState* field = panel.valueField(slot);
        const sim::ControlState* target = panel.toggle('A', slot);
        // A value counts where the mode uses values and the channel is a target.
        if (field != nullptr && !field->ghosted && target != nullptr && target->integer != 0) {
            choices.emplace_back(slotName(slot), field->valueText());
        }
    }
    add("Curve", panel.popup("Curve"));
    // "T", "C" and "B" by what they set: "B" is also the bank channel's value.
    add("tension", panel.edit("T"));
    add("continuity", panel.edit("C"));
    add("bias", panel.edit("B"));
    add("s", panel.checkBox('s'));
    add("r", panel.checkBox('r'));
    add("Suffix", panel.popup("Suffix"));
    return choices;
}

// The exit status of a finished run and, when it is not success, why.
void classify(RunRecord& record, const std::optional<std::string>& scriptError) {
    // Returns nothing, so "return set(...)" records the outcome and leaves classify at once. The
    // first check that matches therefore wins: a run that both broke the host's rules and returned
    // an error is reported as misuse. If no check matches, status and problem stay as they were.
    auto set = [&](int status, const std::string& problem) {
        record.status = status;
        record.problem = problem;
    };
    if (!record.violations.empty()) {
        return set(kRunFailed, record.command + ": the module misused the host: " +
                                   printableUtf8(record.violations.front()));
    }
    if (record.result != 0) {
        return set(kRunFailed,
                   record.command + ": the command returned " + describeResult(record.result));
    }
    if (scriptError) {
        return set(kBadInput,
                   printableUtf8(record.scriptName) + ": " + printableUtf8(*scriptError));
    }
    // The first message that does not mean success decides. A message with a known meaning brings
    // its own status; an unknown one counts as success if it is a notice and as a refusal if it is
    // a warning or an error.
    for (const MessageRecord& message : record.messages) {
        const int status = message.meaning            ? message.meaning->status
                           : message.kind == "notice" ? kSuccess
                                                      : kRefused;
        if (status == kNotConfirmed) {
            return set(status, record.command + ": the module rejected the dialog's choices");
        }
        if (status != kSuccess) {
            return set(status, record.command + ": the module refused");
        }
    }
    // Comes after the messages, so a module that refuses before opening its dialog is reported as
    // refusing, not as a dialog that did not open. value_or(0) lets both the unopened and the
    // cancelled dialog in, and the inner test tells them apart.
    if (record.hasDialog && record.dialogResult.value_or(0) == 0) {
        if (!record.dialogResult) {
            return set(kNotConfirmed, record.command + ": the dialog did not open");
        }
        return set(kNotConfirmed,
                   record.command + ": the dialog was cancelled" +
                       (record.scriptName.empty() ? " (no --dialog script drives it)" : ""));
    }
}

}  // namespace

// Values that the run may change, such as the selection and the time, are copied into the record
// before the module is called.
RunRecord runOnScene(const sim::Module& module, sim::Scene& scene, const RunSpec& spec) {
    RunRecord record;
    record.command = spec.command;
    record.selection = selectionLabels(scene);
    record.time = scene.currentTime;
    record.frameRate = scene.frameRate;
    record.build = scene.build;
    record.hasDialog = spec.command == "Tallimorph";
    record.scriptName = spec.scriptName;

    // What the host writes is noted as it writes it: the report compares only that.
    sim::ChangeJournal journal(scene);
    sim::Host host(scene);
    host.keepChangesIn(&journal);
    sim::PanelHost panels(host);
    if (spec.script != nullptr) {
        panels.setScript(*spec.script);
    }
    // The hook gets the panels after the script is set and before the module runs, so what it
    // installs is in place when the dialog opens.
    if (spec.preparePanels) {
        spec.preparePanels(panels);
    }
    record.result = module.run(spec.command, host);
    record.dialogResult = panels.lastRunResult();
    // Choices are recorded for a confirmed dialog only; after a cancelled one the panel's values
    // were not accepted.
    if (record.dialogResult.value_or(0) != 0) {
        record.dialogRendering = panels.lastRendering();
        if (panels.lastPanel()) {
            record.choices = confirmedChoices(*panels.lastPanel());
        }
    }
    // The journal is detached before the comparison, so the host notes nothing more in it while it
    // is being read.
    host.keepChangesIn(nullptr);
    record.changes = compareWithJournal(journal, scene);
    record.commands = host.takeCommandLog();
    for (const sim::Message& message : host.messages()) {
        MessageRecord shown;
        shown.kind = kindText(message.kind);
        // The scene's build is passed along because the encoding of message texts depends on it.
        shown.text = decodeMessage(message.text, scene.build);
        if (message.second) {
            shown.second = decodeMessage(*message.second, scene.build);
        }
        // The meaning is looked up from the decoded texts, so both must be decoded first.
        shown.meaning = messageMeaning(shown.text, shown.second);
        record.messages.push_back(std::move(shown));
    }
    record.violations = host.violations();
    // Set only when the selection differs from the one before the run, so the report mentions it
    // only then.
    if (scene.selection != journal.selectionBefore()) {
        record.selectionAfter = selectionLabels(scene);
    }
    if (scene.dynamicUpdate != journal.dynamicUpdateBefore()) {
        record.dynamicUpdate = std::make_pair(journal.dynamicUpdateBefore(), scene.dynamicUpdate);
    }
    // Must come last, since it reads the result, dialog result, messages and violations filled in
    // above.
    classify(record, panels.scriptError());
    return record;
}

void printReport(std::ostream& out, const RunRecord& record, bool outcome) {
    out << "Command: " << record.command << "\n";
    out << "Selection: " << joined(record.selection) << "\n";
    // Turns seconds back into frames: 2 s at 24 frames per second is shown as frame 48.
    out << "Current time: frame " << shortNumber(record.time * record.frameRate) << " ("
        << shortNumber(record.time) << " s), build " << record.build << "\n";
    if (record.hasDialog) {
        out << "Dialog";
        if (!record.scriptName.empty()) {
            out << " (" << printableUtf8(record.scriptName) << ")";
        }
        out << ": " << dialogText(record.dialogResult) << "\n";
        for (const auto& [name, value] : record.choices) {
            // Names that are too short to understand get an explanation here, in the printed text
            // only; the record keeps the names scripts use.
            const std::string shown = name == "-"   ? "- (last frame)"
                                      : name == "s" ? "s (include itself)"
                                      : name == "r" ? "r (apply limits)"
                                                    : name;
            out << "  " << shown << ": " << (value.empty() ? "(none)" : printableUtf8(value))
                << "\n";
        }
    }
    printChanges(out, record.changes, record.frameRate);
    out << "Commands Layout received:\n";
    for (size_t i = 0; i < record.commands.size(); ++i) {
        out << "  " << (record.commands.accepted(i) ? "" : "[refused] ")
            << printableUtf8(std::string(record.commands.text(i))) << "\n";
    }
    if (record.commands.empty()) {
        out << "  (none)\n";
    }
    // Build 1539 is shown as Shift-JIS and build 1540 as UTF-8. The line names the encoding the
    // module used, as the texts below are already decoded.
    out << "Messages shown (" << (record.build < 1540 ? "Shift-JIS" : "UTF-8") << ", build "
        << record.build << "):\n";
    for (const MessageRecord& message : record.messages) {
        out << "  " << message.kind << ": " << message.text;
        if (message.second) {
            out << " / " << *message.second;
        }
        if (message.meaning) {
            out << "  (" << message.meaning->gloss << ")";
        }
        out << "\n";
    }
    if (record.messages.empty()) {
        out << "  (none)\n";
    }
    if (!record.violations.empty()) {
        out << "Host contract violations by the module:\n";
        for (const std::string& violation : record.violations) {
            out << "  " << printableUtf8(violation) << "\n";
        }
    }
    if (record.selectionAfter) {
        out << "Selection afterwards: " << joined(*record.selectionAfter) << "\n";
    }
    if (record.dynamicUpdate) {
        // The pair holds the value before the run first and the value after it second.
        out << "Dynamic update afterwards: " << record.dynamicUpdate->second << " (was "
            << record.dynamicUpdate->first << ")\n";
    }
    out << "Result: " << describeResult(record.result) << "\n";
    if (outcome) {
        printOutcome(out, record.status, record.problem);
    }
}

void printOutcome(std::ostream& out, int status, const std::string& problem) {
    out << "Outcome: " << status << " (" << exitStatusMeaning(status);
    out << (problem.empty() ? "" : ": " + problem) << ")\n";
}

// Makes the wording of the report available outside this file, as dialogText is local to it.
const char* dialogResultText(const std::optional<int32_t>& result) {
    return dialogText(result);
}

// Writes notices too, not just errors. A message without a known meaning is still written, with a
// remark in place of its gloss.
void printMessagesForError(std::ostream& err, const RunRecord& record) {
    for (const MessageRecord& message : record.messages) {
        err << "fennrake-host: " << record.command << ": " << message.kind << ": " << message.text;
        if (message.second) {
            err << " / " << *message.second;
        }
        err << " ("
            << (message.meaning ? message.meaning->gloss : "a message this program does not know")
            << ")\n";
    }
}

}  // namespace fennrake_host
