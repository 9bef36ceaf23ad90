// What an interrupted run leaves: nothing of its own.
//
// installInterruptHandlers() makes SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break
// and the console's closing) end the program at once with 128 + the signal's number (130,
// 143, 129), after removing every temporary file still registered here and putting one line
// on standard error: "<program>: interrupted (SIGINT); nothing was written", or, once outputs
// replaced their targets, "...; the outputs were written".
//
// The outputs' writer registers each temporary file it makes and lets it go once renamed or
// removed; a CommitSection holds an interruption back while the outputs replace their
// targets, so that they are all replaced or none.
#pragma once

#include <string>

#ifndef _WIN32
#include <signal.h>
#endif

namespace sim {

void installInterruptHandlers(const char* program);

#ifndef _WIN32
// SIGINT, SIGTERM and SIGHUP: the signals taken for an interruption.
sigset_t interruptSignals();
#endif

// A slot of the table of files to remove when interrupted; -1 when none (the table is full).
#ifdef _WIN32
int registerTemporary(const std::wstring& path);
#else
int registerTemporary(int folder, const std::string& name);
#endif
void releaseTemporary(int slot);

// While one exists, an interruption waits; written() tells the handler that outputs replaced
// their targets.
class CommitSection {
  public:
    CommitSection();
    ~CommitSection();
    CommitSection(const CommitSection&) = delete;
    CommitSection& operator=(const CommitSection&) = delete;
    void written();
};

}  // namespace sim
