/*
 * Runs the dialog on one thread while HTTP threads feed it events and read its state, with one
 * mutex guarding what they share. An event passes through a single slot: post stores it with its
 * callback, nextEvent takes it on the module's thread, and answer sends the reply. The slot stays
 * busy until that reply, so events are applied one at a time. Each run appends a record that
 * collects the script lines as steps succeed and receives its results at the end. The module's
 * thread publishes panel, menu and messages as JSON, and state reads these copies, never the live
 * panel.
 */
#include "sim/cli/serve/live_session.h"

#include <sstream>

#include "sim/cli/outcome.h"
#include "sim/cli/report.h"
#include "sim/cli/serve/live_events.h"
#include "sim/cli/serve/live_results.h"
#include "sim/cli/session.h"
#include "sim/cli/text_decode.h"
#include "sim/formats/scene_file.h"

namespace fennrake_host::live {

using nlohmann::json;

namespace {

std::string eventType(const json& event) {
    if (event.is_object() && event.contains("type") && event["type"].is_string()) {
        return event["type"].get<std::string>();
    }
    return "";
}

// Texts are decoded according to the scene's build number. A message with a second text becomes
// one string, the two parts joined by " / ".
json messagesJson(sim::Host& host) {
    json messages = json::array();
    const int build = host.scene().build;
    for (const sim::Message& message : host.messages()) {
        const char* kind = message.kind == sim::Message::Kind::Error     ? "error"
                           : message.kind == sim::Message::Kind::Warning ? "warning"
                                                                         : "notice";
        std::string text = decodeMessage(message.text, build);
        if (message.second) {
            text += " / " + decodeMessage(*message.second, build);
        }
        messages.push_back({{"kind", kind}, {"text", text}});
    }
    return messages;
}

}  // namespace

LiveSession::LiveSession(const sim::Module& module, sim::Scene& scene, ReplaySetup setup)
    : module_(module), scene_(scene), setup_(std::move(setup)) {}

// ---- The HTTP side ---------------------------------------------------------------------------

void LiveSession::post(const json& event, std::function<void(Reply)> done) {
    // The flag is copied under the lock so that the refusal below can be sent after unlocking. An
    // accepted event returns early, so done has not been moved from when the refusal calls it.
    bool stopping = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping = stopping_;
        if (!busy_ && !stopping_) {
            busy_ = true;
            event_ = event;
            waiting_ = std::move(done);
            changed_.notify_all();
            return;
        }
    }
    done(stopping ? Reply{503, {{"error", "the server is stopping"}}}
                  : Reply{409, {{"error", "another event is being applied; try again"}}});
}

// Takes the waiting callback under the lock, so either this or answer calls it, not both. An event
// that was posted but never taken gets its 503 here too. Clearing busy_ lets no new event in,
// because post also checks stopping_.
void LiveSession::stop() {
    std::function<void(Reply)> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        busy_ = false;
        waiting = std::move(waiting_);
        waiting_ = nullptr;
        changed_.notify_all();
    }
    if (waiting) {
        waiting(Reply{503, {{"error", "the server is stopping"}}});
    }
}

// Locks the mutex itself, so it must not be called with the mutex held; std::mutex cannot be
// locked twice by one thread.
json LiveSession::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Earlier runs in brief (their files stay downloadable); the last one whole.
    json runs = json::array();
    for (const LiveRun& record : runs_) {
        const bool last = &record == &runs_.back();
        runs.push_back({{"number", record.number},
                        {"script", last ? scriptText(record) : ""},
                        {"steps", record.lines.size()},
                        {"sceneAfter", record.sceneAfter.has_value()},
                        {"result", last ? record.result : json()}});
    }
    return {{"phase", phase_},
            {"panel", panel_},
            {"menu", menu_},
            {"messages", messages_},
            {"runs", runs}};
}

std::optional<std::string> LiveSession::download(const std::string& what, int run) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Run numbers start at 1 and records are only appended, so run 3 is runs_[2]. A scene after
    // the run exists only once finishRun has stored it; until then the result is nullopt.
    if (run < 1 || static_cast<size_t>(run) > runs_.size()) {
        return std::nullopt;
    }
    const LiveRun& record = runs_[static_cast<size_t>(run - 1)];
    if (what == "script") {
        return scriptText(record);
    }
    if (what == "before") {
        return record.sceneBefore;
    }
    if (what == "scene") {
        return record.sceneAfter;
    }
    return std::nullopt;
}

// ---- The module's thread ----------------------------------------------------------------------

std::optional<json> LiveSession::nextEvent() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition also covers an event posted before this wait began, whose notification nobody
    // heard. Stopping is tested first, so it wins over an event still in the slot, which stop has
    // already answered.
    changed_.wait(lock, [this] { return event_.has_value() || stopping_; });
    if (stopping_) {
        return std::nullopt;
    }
    json event = std::move(*event_);
    // A moved-from optional still holds a value; without the reset the next wait would return at
    // once with an emptied event.
    event_.reset();
    owed_ = true;
    return event;
}

void LiveSession::answer(Reply reply) {
    std::function<void(Reply)> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replies only to an event that nextEvent has taken. The first run is opened by no event,
        // so its opening answer does nothing; without this test it would use up the callback of an
        // event posted while that run was starting.
        if (!owed_) {
            return;
        }
        owed_ = false;
        // Cleared before the callback runs, so the page can post its next event as soon as it has
        // the reply.
        busy_ = false;
        waiting = std::move(waiting_);
        waiting_ = nullptr;
    }
    if (waiting) {
        waiting(std::move(reply));
    }
}

// Calls state, so the mutex must be free. A refusal carries the whole state besides the error,
// which lets the page redraw from it.
Reply LiveSession::stateReply(int status, const std::string& error) {
    json body = state();
    if (!error.empty()) {
        body["error"] = error;
    }
    return Reply{status, body};
}

// The JSON is built before locking, so readers wait only for the two moves. A null host or a host
// with no panel publishes a null panel.
void LiveSession::publish(sim::PanelHost* panels) {
    json panel;
    json messages = json::array();
    if (panels != nullptr) {
        if (const sim::PanelState* state = panels->panel()) {
            panel = panelJson(*state);
        }
        messages = messagesJson(panels->host());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    panel_ = std::move(panel);
    messages_ = std::move(messages);
}

// The first run starts without waiting for an event. After a stop, nextEvent returns nullopt at
// once, which ends the loop.
void LiveSession::run() {
    while (true) {
        runOnce();
        // Between runs only a new run can be asked for.
        while (true) {
            const std::optional<json> event = nextEvent();
            if (!event) {
                return;
            }
            if (eventType(*event) == "new-run") {
                break;  // answered once the next dialog is open (or the run ended)
            }
            answer(stateReply(409, "no dialog is open: start a new run first"));
        }
    }
}

// Takes the scene's text before the run changes the scene, since later runs continue on the same
// scene object. The record is appended before the module starts because the steps write their
// lines to runs_.back().
void LiveSession::runOnce() {
    std::string sceneBefore;
    std::string error;
    // The page offers scenes as JSON files (live-run-N-*.json), whatever the format read.
    if (!sim::formatScene(scene_, sim::SceneFormat::Json, sceneBefore, &error)) {
        // Any partial text is dropped; changedChannelPlots takes an empty text as nothing to
        // compare.
        sceneBefore = "";
    }
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        LiveRun record;
        record.number = number = static_cast<int>(runs_.size()) + 1;
        record.sceneBefore = sceneBefore;
        runs_.push_back(std::move(record));
        phase_ = "starting";
        panel_ = nullptr;
        menu_ = nullptr;
        messages_ = json::array();
    }
    // The run as `fennrake-host run` makes it, with the page's events in place of a script.
    RunSpec spec;
    spec.command = "Tallimorph";
    spec.scriptName = scriptFileName(number);
    spec.preparePanels = [this](sim::PanelHost& panels) {
        panels.setDriver([this](sim::PanelHost& live) { drive(live); });
        panels.setMenuChooser(
            [this](const sim::MenuDeployment& deployment) { return chooseMenuEntry(deployment); });
    };
    const fennrake_host::RunRecord run = runOnScene(module_, scene_, spec);
    // Must come before the answer, so that the reply to the event that closed the dialog, or to a
    // new-run that opened none, already holds the results.
    finishRun(run, sceneBefore);
    answer(stateReply());
}

void LiveSession::drive(sim::PanelHost& panels) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        phase_ = "dialog";
    }
    publish(&panels);
    answer(stateReply());  // the new-run event that opened this dialog
    while (panels.runOpen()) {
        const std::optional<json> event = nextEvent();
        if (!event) {
            return;  // stopping: the run ends as cancelled
        }
        Reply reply = applyEvent(panels, *event);
        // Published before replying, because stateReply reads the published copies.
        publish(&panels);
        // A step that succeeds and closes the dialog is left unanswered here. A refusal is
        // answered even if the dialog has closed, and the later answer in runOnce then does
        // nothing.
        if (panels.runOpen() || reply.status != 200) {
            answer(reply.status == 200 ? stateReply()
                                       : stateReply(reply.status, reply.body.value("error", "")));
        }
        // A step that ended the run is answered with the run's results (runOnce).
    }
}

Reply LiveSession::applyEvent(sim::PanelHost& panels, const json& event) {
    const std::string type = eventType(event);
    const sim::PanelState* panel = panels.panel();
    if (panel == nullptr) {
        return Reply{409, {{"error", "no dialog is open"}}};
    }
    if (type == "new-run") {
        return Reply{409, {{"error", "a dialog is open: confirm or cancel it first"}}};
    }
    if (type == "menu-choose") {
        return Reply{409, {{"error", "no context menu is open"}}};
    }
    if (type == "menu") {
        return applyMenu(panels, event);
    }
    EventRefusal refusal;
    const std::optional<ScriptedEvent> scripted = scriptEvent(event, *panel, refusal);
    if (!scripted) {
        return Reply{refusal.status, {{"error", refusal.message}}};
    }
    // The count tells whether apply added a note: with 2 before and 3 after, the third explains
    // the failure. An older note is never shown as the reason.
    const size_t notesBefore = panels.scriptNotes().size();
    if (!panels.apply(scripted->step)) {
        const auto& notes = panels.scriptNotes();
        return Reply{409,
                     {{"error", notes.size() > notesBefore ? printableUtf8(notes.back())
                                                           : "the step could not be applied"}}};
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded only after the step was applied, so the script holds no refused steps.
    runs_.back().lines.push_back(scripted->line);
    return Reply{200, {}};
}

Reply LiveSession::applyMenu(sim::PanelHost& panels, const json& event) {
    EventRefusal refusal;
    int32_t x = 0, y = 0;
    if (!menuPosition(event, *panels.panel(), x, y, refusal)) {
        return Reply{refusal.status, {{"error", refusal.message}}};
    }
    // Set before apply, because chooseMenuEntry runs inside that call and reads the position from
    // these fields.
    menuX_ = x;
    menuY_ = y;
    menuChosen_ = -1;
    menuDeployed_ = false;
    // The module's mouse function deploys the menu; the deployment waits in chooseMenuEntry
    // for the user's choice, as a real menu blocks the mouse function.
    panels.apply(sim::DialogStep::menu(x, y, -1));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        phase_ = "dialog";
        menu_ = nullptr;
        // The line can be written only now, when the choice is known: a press at 40, 12 that chose
        // entry 2 becomes menuLine(40, 12, 2). A press that deployed no menu is recorded with -1.
        runs_.back().lines.push_back(menuLine(x, y, menuDeployed_ ? menuChosen_ : -1));
    }
    return Reply{200, {}};
}

// Waits for events inside the apply call of applyMenu, so one menu press spans two: the press is
// answered here, the choice by drive or runOnce.
int32_t LiveSession::chooseMenuEntry(const sim::MenuDeployment& deployment) {
    menuDeployed_ = true;
    json menu = menuJson(deployment);
    menu["x"] = menuX_;
    menu["y"] = menuY_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        phase_ = "menu";
        menu_ = menu;
    }
    answer(stateReply());  // the menu press: the page now shows the entries
    while (true) {
        const std::optional<json> event = nextEvent();
        if (!event) {
            return -1;
        }
        if (eventType(*event) != "menu-choose") {
            answer(stateReply(409, "a context menu is open: choose an entry or dismiss it"));
            continue;
        }
        // A missing entry becomes null and fails the integer test; indexing a const object by an
        // absent key is not allowed.
        const json& entry = (*event).contains("entry") ? (*event)["entry"] : json();
        // With 4 entries, -1 to 3 pass. The range is tested in 64 bits before narrowing, so
        // 4294967297 is refused and not turned into 1.
        if (!entry.is_number_integer() || entry.get<int64_t>() < -1 ||
            entry.get<int64_t>() >= deployment.count) {
            answer(stateReply(400, "\"entry\" must be an entry of the menu, or -1 to dismiss it"));
            continue;
        }
        menuChosen_ = static_cast<int32_t>(entry.get<int64_t>());
        return menuChosen_;  // answered when the press is recorded (drive)
    }
}

void LiveSession::finishRun(const fennrake_host::RunRecord& run, const std::string& sceneBefore) {
    std::ostringstream report;
    printReport(report, run);
    // The scene is offered when the run did its work, as `run` writes --out only then.
    std::optional<std::string> sceneAfter;
    std::string error;
    std::string text;
    const bool ok = run.status == kSuccess;
    // If formatting fails after a successful run, the run still counts as ok and the reason goes
    // into sceneError.
    if (ok && sim::formatScene(scene_, sim::SceneFormat::Json, text, &error)) {
        sceneAfter = std::move(text);
    }
    json messages = json::array();
    for (const MessageRecord& message : run.messages) {
        messages.push_back(
            {{"kind", message.kind},
             {"text", message.text + (message.second ? " / " + *message.second : "")},
             {"gloss", message.meaning ? message.meaning->gloss : ""}});
    }
    const std::optional<int32_t> dialog = run.dialogResult;
    // No dialog result means no dialog opened; otherwise zero is cancelled and any other value
    // confirmed.
    json outcome = {{"dialog", !dialog        ? "not opened"
                               : *dialog != 0 ? "confirmed"
                                              : "cancelled"},
                    {"result", describeResult(run.result)},
                    {"status", run.status},
                    {"outcome", exitStatusMeaning(run.status)},
                    {"problem", run.problem},
                    {"ok", ok},
                    {"report", report.str()},
                    {"plots", changedChannelPlots(sceneBefore, scene_)}};
    if (ok && !sceneAfter) {
        outcome["sceneError"] = printableUtf8(error);
    }
    // The report and plots are finished by now, so page requests for the state are not held up
    // while they are made.
    std::lock_guard<std::mutex> lock(mutex_);
    LiveRun& record = runs_.back();
    record.sceneAfter = std::move(sceneAfter);
    outcome["replay"] = replayCommand(setup_, record.number);
    record.result = std::move(outcome);
    messages_ = std::move(messages);
    phase_ = "finished";
    menu_ = nullptr;
}

// Takes no lock itself: state and download call it with the mutex held, and locking again here
// would deadlock.
std::string LiveSession::scriptText(const LiveRun& record) const {
    std::string text = "# Recorded by fennrake-host serve: the Tallimorph dialog of run " +
                       std::to_string(record.number) + ".\n# Replay:\n#   " +
                       replayCommand(setup_, record.number) + "\n";
    for (const std::string& line : record.lines) {
        text += line + "\n";
    }
    return text;
}

}  // namespace fennrake_host::live
