// `fennrake-host serve`: the live dialog page on a local HTTP server.
#pragma once

#include <ostream>

#include "sim/cli/serve/live_session.h"

namespace fennrake_host::live {

// Serves the page and its API on 127.0.0.1:port (0: a free port) and runs the dialog on the
// calling thread until SIGINT or SIGTERM. Prints the page's address with its token. Returns
// the exit status: 0 after a signal, 2 when the port cannot be had.
int serveLive(const sim::Module& module, sim::Scene& scene, const ReplaySetup& setup, int port,
              std::ostream& out);

}  // namespace fennrake_host::live
