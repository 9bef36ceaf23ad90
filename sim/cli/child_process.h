// A program run as a child process (no shell between), its standard input empty and its
// standard output and error gathered: how `batch` runs each of many scenes in a process of its
// own. Safe to call from several threads at once: a child inherits only its own pipes.
#pragma once

#include <string>
#include <vector>

namespace fennrake_host {

struct ChildRun {
    bool started = false;  // false: `failure` says why it could not be started
    std::string failure;
    bool exited = false;  // the child exited (with exitStatus) rather than being ended
    int exitStatus = -1;
    std::string endedBy;  // how it ended when it did not exit: "signal 11"
    std::string out;      // its standard output, whole
    std::string err;      // its standard error, whole
};

// Runs `program` with `arguments` (argv[1] on) in the current folder and waits for it.
ChildRun runChildProcess(const std::string& program, const std::vector<std::string>& arguments);

// The file of the running program, to start it again; empty when it cannot be found.
std::string ownProgramPath();

}  // namespace fennrake_host
