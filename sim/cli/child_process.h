// A program run as a child process (no shell between), its standard input empty and its
// standard output and error gathered: how `batch` runs each of many scenes in a process of its
// own. Safe to call from several threads at once: a child inherits only its own pipes.
#pragma once

#include <string>
#include <vector>

namespace fennrake_host {

struct ChildRun {
    bool started = false;      // false: `failure` says why it could not be started
    bool interrupted = false;  // not started: the program was interrupted before it
    std::string failure;
    bool exited = false;  // the child exited (with exitStatus) rather than being ended
    int exitStatus = -1;
    std::string endedBy;  // how it ended when it did not exit: "signal 11"
    std::string out;      // its standard output, whole
    std::string err;      // its standard error, whole
};

// While one exists, an interruption (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C, Ctrl+Break
// and the console's closing) does not end this program: it is noted, handed on to every child
// started with this relay that still runs, and no child starts with it after that. Each child
// then ends as an interrupted run does (its temporaries removed, or its outputs all in place
// when it was replacing them). Made once, before any thread that starts children, and stopped
// after they have all ended; an interruption after stop() waits until the program has ended.
// On Windows the children share the console and are told by it; the relay only keeps this
// program going and starts nothing more.
class InterruptRelay {
  public:
    InterruptRelay();
    ~InterruptRelay();
    InterruptRelay(const InterruptRelay&) = delete;
    InterruptRelay& operator=(const InterruptRelay&) = delete;
    bool interrupted() const;
    // Ends the relaying; what interrupted the program ("SIGTERM"), or empty when nothing did.
    std::string stop();
    // The exit status an interruption asks for: 128 + the signal's number (130 for Ctrl+C).
    int exitStatus() const;
};

// Runs `program` with `arguments` (argv[1] on) in the current folder and waits for it; with a
// relay, an interruption is handed on to it.
ChildRun runChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                         InterruptRelay* relay = nullptr);

// The file of the running program, to start it again; empty when it cannot be found.
std::string ownProgramPath();

}  // namespace fennrake_host
