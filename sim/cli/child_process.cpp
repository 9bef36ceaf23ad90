#include "sim/cli/child_process.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <thread>
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace

ChildRun runChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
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

}  // namespace

ChildRun runChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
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
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    out.closeWrite();
    err.closeWrite();
    if (spawned != 0) {
        run.failure = "cannot start " + program + ": " + strerror(spawned);
        return run;
    }
    run.started = true;
    readBoth(out.read, run.out, err.read, run.err);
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
