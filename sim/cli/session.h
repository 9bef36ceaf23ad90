// One command run on a scene through the host contract, with its report.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "sim/host.h"
#include "sim/panel.h"
#include "sim/scene.h"

namespace fennrake_host {

struct RunSpec {
    std::string command;
    const sim::DialogScript* script = nullptr;  // drives the Tallimorph dialog; null: cancel
    std::string scriptName;                     // for the report
    std::string dialogSvgPath;  // where to draw the confirmed dialog; empty: nowhere
};

struct RunOutcome {
    int32_t result = 0;    // what the activation returned
    bool misused = false;  // the module misused a host handle or table
    bool ok() const { return result == 0 && !misused; }
};

// Runs the command on the scene (its selection, time and build as they stand) and prints what
// the run changed, what the host received and the result.
RunOutcome runAndReport(std::ostream& out, const sim::Module& module, sim::Scene& scene,
                        const RunSpec& spec);

// The names of the selected items, comma-separated, for a report.
std::string selectionText(const sim::Scene& scene);

}  // namespace fennrake_host
