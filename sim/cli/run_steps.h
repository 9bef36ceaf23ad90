// The steps of a run file checked against the module before any of them runs: each command
// offered by the module, --dialog given only to Tallimorph, each dialog script read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/cli/run_file.h"
#include "sim/host.h"
#include "sim/panel.h"

namespace fennrake_host {

struct CheckedStep {
    RunStep step;
    std::string place;                        // "RUNFILE: line N"
    std::optional<sim::DialogScript> script;  // the --dialog script, read
};

// Checks the steps of a run file (parseRunFile) in order. `checkStep`, when given, is called for
// each step after its command is checked and before its script is read (the checks that need
// a scene); `readingScript` is called with each script's path before it is read. Throws
// InputError naming the step ("RUNFILE: line N: ...").
std::vector<CheckedStep> checkRunSteps(
    const sim::Module& module, const std::string& stepsPath, std::vector<RunStep> steps,
    const std::function<void(const CheckedStep&)>& checkStep = nullptr,
    const std::function<void(const std::string& scriptPath)>& readingScript = nullptr);

}  // namespace fennrake_host
