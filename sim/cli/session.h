// One command run on a scene through the host contract, and what it came to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/cli/outcome.h"
#include "sim/cli/report.h"
#include "sim/host.h"
#include "sim/host/command_log.h"
#include "sim/panel.h"
#include "sim/scene.h"

namespace fennrake_host {

struct RunSpec {
    std::string command;
    const sim::DialogScript* script = nullptr;  // drives the Tallimorph dialog; null: cancel
    std::string scriptName;                     // the script's file, for reports and errors
    // Called with the run's panel host before the command runs, to drive the modal run in
    // place of a script (PanelHost::setDriver), as the live dialog does.
    std::function<void(sim::PanelHost&)> preparePanels = nullptr;
};

struct MessageRecord {
    std::string kind;                   // "notice", "warning" or "error"
    std::string text;                   // decoded to UTF-8 (by the host build's encoding)
    std::optional<std::string> second;  // the second text, decoded
    std::optional<MessageMeaning> meaning;
};

// Everything a run did, as the reports show it, and its exit status.
struct RunRecord {
    std::string command;
    std::vector<std::string> selection;  // item labels in selection order
    double time = 0.0;
    double frameRate = 30.0;
    int build = 0;
    bool hasDialog = false;               // the command is Tallimorph
    std::string scriptName;               // "" without a script
    std::optional<int32_t> dialogResult;  // 1 confirmed, 0 cancelled; nullopt: not opened
    std::string dialogRendering;          // SVG of the confirmed dialog ("" when none)
    // What the confirmed dialog held, the controls its mode uses (ghosted ones left out), in
    // the dialog's order: ("mode", "6: Add Value"), ("Frame", "20"), ("targets", "H P"), ...
    std::vector<std::pair<std::string, std::string>> choices;
    ChangeSet changes;
    sim::CommandLog commands;  // what Layout received, compact
    std::vector<MessageRecord> messages;
    std::vector<std::string> violations;
    std::optional<std::vector<std::string>> selectionAfter;    // when the run changed it
    std::optional<std::pair<int32_t, int32_t>> dynamicUpdate;  // (before, after) when changed
    int32_t result = 0;
    int status = kSuccess;  // ExitStatus
    std::string problem;    // why status is not kSuccess, one line
};

// Runs the command on the scene (its selection, time and build as they stand).
RunRecord runOnScene(const sim::Module& module, sim::Scene& scene, const RunSpec& spec);

// The report for reading: what changed, what the host received, the messages, the result and
// (with `outcome`) the outcome line.
void printReport(std::ostream& out, const RunRecord& record, bool outcome = true);
// "Outcome: 3 (the module refused or found nothing to do: ...)"
void printOutcome(std::ostream& out, int status, const std::string& problem);
// "confirmed", "cancelled" or "not opened".
const char* dialogResultText(const std::optional<int32_t>& result);
// The lines a failed run puts on standard error before its closing line: each of the module's
// messages in its own text and in English.
void printMessagesForError(std::ostream& err, const RunRecord& record);

// The names of the selected items, comma-separated, for a report.
std::string selectionText(const sim::Scene& scene);

}  // namespace fennrake_host
