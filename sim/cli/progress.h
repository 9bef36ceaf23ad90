// Progress of long scene reads and writes on the terminal: a line on stderr, only when stderr is
// a terminal and only once the work has taken more than a second.
#pragma once

#include <chrono>
#include <string>

#include "sim/formats/scene_stream.h"

namespace fennrake_host {

class TerminalProgress : public sim::SceneProgress {
  public:
    // `what` names the work, e.g. "reading rig.json".
    explicit TerminalProgress(std::string what);
    void advance(uint64_t done, uint64_t total) override;
    void finish() override;

  private:
    std::string what_;
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_{};
};

}  // namespace fennrake_host
