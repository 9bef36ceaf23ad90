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

const char* dialogText(const std::optional<int32_t>& result) {
    return !result ? "not opened" : *result != 0 ? "confirmed" : "cancelled";
}

// The exit status of a finished run and, when it is not success, why.
void classify(RunRecord& record, const std::optional<std::string>& scriptError) {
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
    if (spec.preparePanels) {
        spec.preparePanels(panels);
    }
    record.result = module.run(spec.command, host);
    record.dialogResult = panels.lastRunResult();
    if (record.dialogResult.value_or(0) != 0) {
        record.dialogRendering = panels.lastRendering();
    }
    host.keepChangesIn(nullptr);
    record.changes = compareWithJournal(journal, scene);
    record.commands = host.commands();
    for (const sim::Message& message : host.messages()) {
        MessageRecord shown;
        shown.kind = kindText(message.kind);
        shown.text = decodeMessage(message.text, scene.build);
        if (message.second) {
            shown.second = decodeMessage(*message.second, scene.build);
        }
        shown.meaning = messageMeaning(shown.text, shown.second);
        record.messages.push_back(std::move(shown));
    }
    record.violations = host.violations();
    if (scene.selection != journal.selectionBefore()) {
        record.selectionAfter = selectionLabels(scene);
    }
    if (scene.dynamicUpdate != journal.dynamicUpdateBefore()) {
        record.dynamicUpdate = std::make_pair(journal.dynamicUpdateBefore(), scene.dynamicUpdate);
    }
    classify(record, panels.scriptError());
    return record;
}

void printReport(std::ostream& out, const RunRecord& record) {
    out << "Command: " << record.command << "\n";
    out << "Selection: " << joined(record.selection) << "\n";
    out << "Current time: frame " << shortNumber(record.time * record.frameRate) << " ("
        << shortNumber(record.time) << " s), build " << record.build << "\n";
    if (record.hasDialog) {
        out << "Dialog";
        if (!record.scriptName.empty()) {
            out << " (" << printableUtf8(record.scriptName) << ")";
        }
        out << ": " << dialogText(record.dialogResult) << "\n";
    }
    printChanges(out, record.changes, record.frameRate);
    out << "Commands Layout received:\n";
    for (const sim::CommandEntry& command : record.commands) {
        out << "  " << (command.accepted ? "" : "[refused] ") << printableUtf8(command.text)
            << "\n";
    }
    if (record.commands.empty()) {
        out << "  (none)\n";
    }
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
        out << "Dynamic update afterwards: " << record.dynamicUpdate->second << " (was "
            << record.dynamicUpdate->first << ")\n";
    }
    out << "Result: " << describeResult(record.result) << "\n";
    out << "Outcome: " << record.status << " (" << exitStatusMeaning(record.status);
    out << (record.problem.empty() ? "" : ": " + record.problem) << ")\n";
}

nlohmann::json reportJson(const RunRecord& record) {
    nlohmann::json json;
    json["command"] = record.command;
    json["selection"] = record.selection;
    json["frame"] = record.time * record.frameRate;
    json["time"] = record.time;
    json["build"] = record.build;
    if (record.hasDialog) {
        json["dialog"] = {{"script", record.scriptName.empty() ? nlohmann::json(nullptr)
                                                               : nlohmann::json(record.scriptName)},
                          {"result", dialogText(record.dialogResult)}};
    }
    json["changes"] = changesJson(record.changes, record.frameRate);
    nlohmann::json commands = nlohmann::json::array();
    for (const sim::CommandEntry& command : record.commands) {
        commands.push_back({{"text", printableUtf8(command.text)}, {"accepted", command.accepted}});
    }
    json["commands"] = commands;
    nlohmann::json messages = nlohmann::json::array();
    for (const MessageRecord& message : record.messages) {
        messages.push_back(
            {{"kind", message.kind},
             {"text", message.text},
             {"second", message.second ? nlohmann::json(*message.second) : nlohmann::json()},
             {"gloss",
              message.meaning ? nlohmann::json(message.meaning->gloss) : nlohmann::json()}});
    }
    json["messages"] = messages;
    nlohmann::json violations = nlohmann::json::array();
    for (const std::string& violation : record.violations) {
        violations.push_back(printableUtf8(violation));
    }
    json["violations"] = violations;
    json["result"] = record.result;
    json["outcome"] = {{"status", record.status},
                       {"meaning", exitStatusMeaning(record.status)},
                       {"problem", record.problem.empty() ? nlohmann::json(nullptr)
                                                          : nlohmann::json(record.problem)}};
    return json;
}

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
