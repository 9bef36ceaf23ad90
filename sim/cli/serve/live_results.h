// What the live page shows of a finished run besides the report: plots of the changed
// channels before and after, and the command line that replays the recorded script.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "sim/cli/serve/live_session.h"
#include "sim/scene.h"

namespace fennrake_host::live {

// One plot ({"title", "svg"}) for each channel whose keys differ between the scene text a run
// started from and the scene as it stands, both curves in one picture.
nlohmann::json changedChannelPlots(const std::string& sceneBefore, const sim::Scene& after);

// The fennrake-host command line that replays run `number`'s script: the first run on the
// scene file served (with its selection and time options), later runs on the scene they
// started from (offered for download as live-run-N-before.json).
std::string replayCommand(const ReplaySetup& setup, int number);

// The names the page offers a run's files under.
std::string scriptFileName(int number);
std::string sceneFileName(int number);
std::string beforeFileName(int number);

}  // namespace fennrake_host::live
