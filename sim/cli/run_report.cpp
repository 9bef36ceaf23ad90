/*
 * Writes a subcommand's report to a stream as its parts become known, either as JSON or as plain
 * text. RunReport picks the form: its constructor opens the document, add writes one record and
 * finish closes it. RunReport also writes list brackets and separators straight to the stream its
 * JsonReport uses, so the order of writes is what keeps the JSON well formed. The document is
 * complete only after finish, which belongs after the last add.
 */
#include "sim/cli/run_report.h"

#include "sim/cli/outcome.h"
#include "sim/cli/report.h"
#include "sim/cli/text_decode.h"

namespace fennrake_host {

namespace {

// Invalid UTF-8 is replaced rather than thrown on, since an exception here would leave a
// half-written document on the stream. An indent of -1 keeps the value on one line.
std::string dumped(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An empty problem becomes null, so a reader can tell "no problem" without comparing text.
nlohmann::json outcomeJson(int status, const std::string& problem, const char* meaning = nullptr) {
    return {{"status", status},
            {"meaning", meaning ? meaning : exitStatusMeaning(status)},
            {"problem", problem.empty() ? nlohmann::json(nullptr) : nlohmann::json(problem)}};
}

}  // namespace

// The brace stays open until finish. Since a first field is written here, openField can put a
// comma before each later one; the Opened constructor relies on its caller for the same.
JsonReport::JsonReport(std::ostream& out, const std::string& subcommand) : out_(out) {
    out_ << "{\"version\": " << kReportVersion << ",\n \"subcommand\": " << dumped(subcommand);
}

void JsonReport::field(const std::string& name, const nlohmann::json& value) {
    openField(name) << dumped(value);
}

// The name goes out without escaping, so it must not hold quotes, backslashes or control
// characters.
std::ostream& JsonReport::openField(const std::string& name) {
    return out_ << ",\n \"" << name << "\": ";
}

void JsonReport::runFields(const RunRecord& record) {
    field("command", record.command);
    field("selection", record.selection);
    // The frame is derived and may be fractional: 0.05 seconds at 30 frames per second gives 1.5.
    field("frame", record.time * record.frameRate);
    field("time", record.time);
    field("build", record.build);
    if (record.hasDialog) {
        nlohmann::json dialog = {
            {"script", record.scriptName.empty() ? nlohmann::json(nullptr)
                                                 : nlohmann::json(record.scriptName)},
            {"result", dialogResultText(record.dialogResult)}};
        // A missing result counts as 0 here, so in both cases the choices are left out.
        if (record.dialogResult.value_or(0) != 0) {
            nlohmann::json choices = nlohmann::json::object();
            for (const auto& [name, value] : record.choices) {
                choices[name] = printableUtf8(value);
            }
            dialog["choices"] = choices;
        }
        field("dialog", dialog);
    }
    writeChangesJson(openField("changes"), record.changes, record.frameRate);
    // One command a line, each written as it is read from the compact log.
    std::ostream& commands = openField("commands") << "[";
    for (size_t i = 0; i < record.commands.size(); ++i) {
        // The separator comes before each entry, so there is no trailing comma and an empty log
        // gives [].
        commands << (i == 0 ? "\n    " : ",\n    ")
                 << "{\"text\": " << dumped(printableUtf8(std::string(record.commands.text(i))))
                 << ", \"accepted\": " << (record.commands.accepted(i) ? "true" : "false") << "}";
    }
    commands << "]";
    nlohmann::json messages = nlohmann::json::array();
    for (const MessageRecord& message : record.messages) {
        messages.push_back(
            {{"kind", message.kind},
             {"text", message.text},
             {"second", message.second ? nlohmann::json(*message.second) : nlohmann::json()},
             {"gloss",
              message.meaning ? nlohmann::json(message.meaning->gloss) : nlohmann::json()}});
    }
    field("messages", messages);
    nlohmann::json violations = nlohmann::json::array();
    for (const std::string& violation : record.violations) {
        violations.push_back(printableUtf8(violation));
    }
    field("violations", violations);
    field("result", record.result);
}

void JsonReport::finish(int status, const std::string& problem,
                        const std::vector<std::string>& written, const char* meaning) {
    field("outcome", outcomeJson(status, problem, meaning));
    nlohmann::json files = nlohmann::json::array();
    for (const std::string& path : written) {
        files.push_back(printableUtf8(path));
    }
    field("written", files);
    out_ << "}\n";
    out_.flush();
}

void writeBadInputJson(std::ostream& out, const std::string& subcommand,
                       const std::string& problem) {
    // The temporary lives to the end of this statement, so opening and closing together make one
    // whole document.
    JsonReport(out, subcommand).finish(kBadInput, problem, {});
}

RunReport::RunReport(const ReportStyle& style, std::ostream& out, const std::string& subcommand,
                     bool steps)
    : style_(style), out_(out), steps_(steps) {
    if (style_.json) {
        json_.emplace(out_, subcommand);
        if (steps_) {
            // The list is left open for add to fill; finish writes the closing bracket.
            json_->openField("steps") << "[";
        }
    }
}

void RunReport::add(const RunRecord& record, const std::string& place) {
    // A script that could not be carried out is bad input: in text, one line and no report.
    if (!json_ && record.status == kBadInput) {
        // Leaves before count_ is raised, so finish prints no outcome line if no other record was
        // added.
        return;
    }
    const size_t index = count_++;
    if (json_ && !steps_) {
        json_->runFields(record);
        return;
    }
    if (json_) {
        // Each step is a document of its own inside the list, with its place and outcome.
        out_ << (index == 0 ? "\n" : ",\n");
        out_ << "{\"step\": " << dumped(place);
        // The brace and the "step" field are already out, hence Opened. The object is closed by
        // hand below because JsonReport::finish would also add "written" and a line end.
        JsonReport step(out_, JsonReport::Opened{});
        step.runFields(record);
        step.field("outcome", outcomeJson(record.status, record.problem));
        out_ << "}";
        return;
    }
    if (style_.quiet) {
        return;
    }
    if (steps_) {
        out_ << (index > 0 ? "\n" : "") << "=== Step " << index + 1 << " (" << place << ") ===\n";
    }
    printReport(out_, record, steps_);
}

void RunReport::finish(int status, const std::string& problem,
                       const std::vector<std::string>& written) {
    if (json_) {
        if (steps_) {
            // The list must be closed before "outcome" is written, or that field would land inside
            // it.
            out_ << "]";
        }
        json_->finish(status, problem, written);
        return;
    }
    if (style_.quiet) {
        return;
    }
    if (steps_) {
        out_ << "\n";
    }
    if (count_ > 0) {
        printOutcome(out_, status, problem);
    }
    for (const std::string& path : written) {
        out_ << "Written: " << printableUtf8(path) << "\n";
    }
    out_.flush();
}

}  // namespace fennrake_host
