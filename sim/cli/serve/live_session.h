// The live dialog: runs the module's Tallimorph command on a scene again and again, each run's
// modal loop driven by the events a browser page sends, each event applied as a dialog-script
// step and recorded as a line of a script.
//
// Threads: run() belongs to the thread that loaded the module (the module is called only
// there, one call at a time, as a host's user-interface thread does). post() is called by the
// HTTP handlers: it hands one event to that thread, which answers it through the callback
// given, so that events reach the module in the order they came and never at once, and no
// HTTP thread waits for the module. state() and the downloads may
// be read from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/cli/session.h"
#include "sim/host.h"
#include "sim/panel.h"
#include "sim/scene.h"

namespace fennrake_host::live {

// What a replay of a run's script needs besides the script: how the run was started.
struct ReplaySetup {
    std::string modulePath;
    std::string scenePath;
    std::vector<std::string> select;  // the --select values of the first run, in order
    std::string timeOption;           // "--frame N" or "--time S" of the first run, or ""
};

// The answer to an event: an HTTP status and a JSON body (the state, or an error with it).
struct Reply {
    int status = 200;
    nlohmann::json body;
};

class LiveSession {
  public:
    LiveSession(const sim::Module& module, sim::Scene& scene, ReplaySetup setup);

    // The module's thread: runs the dialog, then waits for a "new-run" event and runs it again
    // on the scene as the last run left it, until stop().
    void run();
    void stop();

    // Any thread: hands one event to the module's thread; `done` is called once with the
    // answer, the state after the event (on the module's thread, or at once when refused).
    // While another event is being applied the answer is 409, once stopping 503.
    void post(const nlohmann::json& event, std::function<void(Reply)> done);
    // The state as the page draws it (phase, panel, menu, script, messages, results).
    nlohmann::json state() const;
    // A download: "script" (the recorded script of a run), "scene" (the scene as a confirmed,
    // successful run left it), "before" (the scene a run started from). Runs count from 1;
    // nullopt when there is no such file.
    std::optional<std::string> download(const std::string& what, int run) const;

  private:
    struct LiveRun {
        int number = 0;
        std::string sceneBefore;
        std::optional<std::string> sceneAfter;  // set when the run succeeded
        std::vector<std::string> lines;         // the recorded steps
        nlohmann::json result;                  // null while the run goes on
    };

    // Module thread.
    void runOnce();
    void drive(sim::PanelHost& panels);
    Reply applyEvent(sim::PanelHost& panels, const nlohmann::json& event);
    Reply applyMenu(sim::PanelHost& panels, const nlohmann::json& event);
    int32_t chooseMenuEntry(const sim::MenuDeployment& deployment);
    void finishRun(const fennrake_host::RunRecord& run, const std::string& sceneBefore);
    std::string scriptText(const LiveRun& record) const;
    void publish(sim::PanelHost* panels);
    // Waits for the next event (nullopt once stopped); answer() answers it.
    std::optional<nlohmann::json> nextEvent();
    void answer(Reply reply);
    Reply stateReply(int status = 200, const std::string& error = "");

    const sim::Module& module_;
    sim::Scene& scene_;
    const ReplaySetup setup_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool busy_ = false;  // an event was posted and is not answered yet
    std::optional<nlohmann::json> event_;
    std::function<void(Reply)> waiting_;  // the answer of the event posted
    bool owed_ = false;                   // module thread: the event taken has not been answered

    // Published state (under mutex_).
    std::string phase_ = "starting";  // starting, dialog, menu, finished
    nlohmann::json panel_;
    nlohmann::json menu_;
    nlohmann::json messages_ = nlohmann::json::array();
    std::vector<LiveRun> runs_;

    // Module thread only.
    int32_t menuX_ = 0, menuY_ = 0;
    int32_t menuChosen_ = -1;
    bool menuDeployed_ = false;
};

}  // namespace fennrake_host::live
