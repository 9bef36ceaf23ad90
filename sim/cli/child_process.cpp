#include "sim/cli/child_process.h"

#include <atomic>
#include <mutex>

#include "sim/interrupt_cleanup.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <thread>
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <thread>

extern char** environ;
#endif

namespace fennrake_host {

#ifdef _WIN32

namespace {

// One word of a command line as the C runtime of the child splits it again: in double quotes
// when it holds a space, a tab or a quote (or is empty), with the backslashes before a quote
// doubled.
std::string quotedWord(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
        return word;
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

std::string systemError(const char* what) {
    return std::string(what) + " failed with error " + std::to_string(GetLastError());
}

void readAll(HANDLE pipe, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        into.append(buffer, got);
    }
}

// The ends a child is given are made inheritable only while that child is created and closed
// at once after, so that a child started by another thread never holds them (it would keep the
// pipe open, and its reader waiting, after this child had ended).
std::mutex creating;

// The console event that interrupted the program (CTRL_C_EVENT and so on) plus one; 0: none.
std::atomic<DWORD> gInterruption{0};
std::atomic<bool> gStopped{false};

// Runs before the handler of the interrupt cleanup, and in its place: the children have the
// event from the console too, and the batch waits for them. Windows ends a program whose
// console closes once this returns (or a few seconds on), so for that event it returns only
// after the batch has reported.
BOOL WINAPI relayConsoleEvent(DWORD event) {
    DWORD none = 0;
    gInterruption.compare_exchange_strong(none, event + 1);
    while (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && !gStopped) {
        Sleep(10);
    }
    return TRUE;
}

}  // namespace

InterruptRelay::InterruptRelay() {
    gStopped = false;
    SetConsoleCtrlHandler(relayConsoleEvent, TRUE);
}

// The handler stays: an event after the batch has ended is not taken for one that came before.
InterruptRelay::~InterruptRelay() = default;

bool InterruptRelay::interrupted() const {
    return gInterruption != 0;
}

std::string InterruptRelay::stop() {
    const std::lock_guard<std::mutex> lock(creating);  // no child is being started
    gStopped = true;
    switch (gInterruption.load()) {
        case 0:
            return "";
        case CTRL_C_EVENT + 1:
            return "Ctrl+C";
        case CTRL_BREAK_EVENT + 1:
            return "Ctrl+Break";
        default:
            return "closed";
    }
}

int InterruptRelay::exitStatus() const {
    const DWORD event = gInterruption;
    return event == CTRL_C_EVENT + 1 || event == CTRL_BREAK_EVENT + 1 ? 130 : 129;
}

ChildRun runChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                         InterruptRelay* relay) {
    ChildRun run;
    std::string commandLine = quotedWord(program);
    for (const std::string& argument : arguments) {
        commandLine += " " + quotedWord(argument);
    }
    SECURITY_ATTRIBUTES plain{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &plain, 0)) {
        run.failure = systemError("CreatePipe");
        return run;
    }
    if (!CreatePipe(&errRead, &errWrite, &plain, 0)) {
        run.failure = systemError("CreatePipe");
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return run;
    }
    PROCESS_INFORMATION process{};
    {
        const std::lock_guard<std::mutex> lock(creating);
        if (relay != nullptr && relay->interrupted()) {
            run.interrupted = true;
            run.failure = "the batch was interrupted before it started";
            CloseHandle(outRead);
            CloseHandle(outWrite);
            CloseHandle(errRead);
            CloseHandle(errWrite);
            return run;
        }
        HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &plain,
                                   OPEN_EXISTING, 0, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        for (HANDLE handle : {input, outWrite, errWrite}) {
            if (handle != INVALID_HANDLE_VALUE) {
                SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
            }
        }
        run.started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, nullptr, &startup, &process) != 0;
        if (!run.started) {
            run.failure = systemError("CreateProcess");
        }
        if (input != INVALID_HANDLE_VALUE) {
            CloseHandle(input);
        }
        CloseHandle(outWrite);
        CloseHandle(errWrite);
    }
    if (run.started) {
        std::thread errors([&] { readAll(errRead, run.err); });
        readAll(outRead, run.out);
        errors.join();
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // A crash ends a Windows program with its exception code (0xC0000005 and the like).
        run.exited = code < 0xC0000000u;
        run.exitStatus = run.exited ? static_cast<int>(code) : -1;
        if (!run.exited) {
            char text[32];
            snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
            run.endedBy = text;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

std::string ownProgramPath() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : std::string(path, length);
}

#else

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    // Both ends close on exec: only the copies the child is given (dup2) stay open in it.
    bool open() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return false;
        }
        read = ends[0];
        write = ends[1];
        return true;
    }
    void closeWrite() {
        if (write >= 0) {
            close(write);
            write = -1;
        }
    }
    ~Pipe() {
        closeWrite();
        if (read >= 0) {
            close(read);
        }
    }
};

// Reads both pipes to their ends, whichever has something, so that a child that fills one
// while the other is being read is never stopped.
void readBoth(int outFd, std::string& out, int errFd, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* into[2] = {&out, &err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll skips it from now on
                --open;
            }
        }
    }
}

// What the relay shares with the threads that start children. A child is started and entered
// in `gRunning` under the lock, and taken out under it before it is reaped, so the relay never
// signals a process that is not (or no longer) one of them.
std::mutex gChildren;
std::set<pid_t> gRunning;
std::atomic<int> gSignal{0};
std::atomic<bool> gStopping{false};
sigset_t gMaskBefore;  // the signal mask the program had, which the children are given
std::thread gWatcher;

void noteSignal(int signal) {
    const std::lock_guard<std::mutex> lock(gChildren);
    int none = 0;
    gSignal.compare_exchange_strong(none, signal);
    for (const pid_t child : gRunning) {
        kill(child, signal);
    }
}

// The interrupt signals are blocked in every thread of the program (the threads are started
// after the relay), so they wait here to be taken.
void watchSignals() {
    const sigset_t set = sim::interruptSignals();
    const timespec wait{0, 20 * 1000 * 1000};
    while (!gStopping) {
        const int signal = sigtimedwait(&set, nullptr, &wait);
        if (signal > 0) {
            noteSignal(signal);
        }
    }
}

}  // namespace

InterruptRelay::InterruptRelay() {
    gSignal = 0;
    gStopping = false;
    const sigset_t set = sim::interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, &gMaskBefore);
    gWatcher = std::thread(watchSignals);
}

InterruptRelay::~InterruptRelay() {
    stop();
}

bool InterruptRelay::interrupted() const {
    return gSignal != 0;
}

// The signals stay blocked: one that comes after this is left until the program ends, rather
// than taken by the handler that would say nothing was written.
std::string InterruptRelay::stop() {
    if (gWatcher.joinable()) {
        gStopping = true;
        gWatcher.join();
        const sigset_t set = sim::interruptSignals();
        const timespec now{0, 0};
        const int signal = sigtimedwait(&set, nullptr, &now);
        if (signal > 0) {
            noteSignal(signal);
        }
    }
    switch (gSignal.load()) {
        case 0:
            return "";
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "SIGHUP";
    }
}

int InterruptRelay::exitStatus() const {
    return 128 + gSignal;
}

ChildRun runChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                         InterruptRelay* relay) {
    ChildRun run;
    Pipe out;
    Pipe err;
    if (!out.open() || !err.open()) {
        run.failure = std::string("cannot make a pipe: ") + strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = 0;
    if (relay == nullptr) {
        spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    } else {
        // The child gets the signal mask the program had before the relay blocked the signals.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        posix_spawnattr_setsigmask(&attributes, &gMaskBefore);
        const std::lock_guard<std::mutex> lock(gChildren);
        if (relay->interrupted()) {
            run.interrupted = true;
            run.failure = "the batch was interrupted before it started";
        } else {
            spawned =
                posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
            if (spawned == 0) {
                gRunning.insert(child);
            }
        }
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
    out.closeWrite();
    err.closeWrite();
    if (run.interrupted) {
        return run;
    }
    if (spawned != 0) {
        run.failure = "cannot start " + program + ": " + strerror(spawned);
        return run;
    }
    run.started = true;
    readBoth(out.read, run.out, err.read, run.err);
    if (relay != nullptr) {
        // Ended, not yet reaped: out of the relay's list before its number can be reused.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        const std::lock_guard<std::mutex> lock(gChildren);
        gRunning.erase(child);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            run.endedBy = std::string("an unknown end (") + strerror(errno) + ")";
            return run;
        }
    }
    run.exited = WIFEXITED(status);
    run.exitStatus = run.exited ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) {
        run.endedBy = "signal " + std::to_string(WTERMSIG(status));
    }
    return run;
}

std::string ownProgramPath() {
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length <= 0 ? std::string() : std::string(path, static_cast<size_t>(length));
}

#endif

}  // namespace fennrake_host
