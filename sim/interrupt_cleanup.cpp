#include "sim/interrupt_cleanup.h"

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace sim {

namespace {

// The table the handler reads. Entries are filled and cleared only while the handler cannot
// run (signals blocked, or the lock held on Windows), so it never sees half an entry.
constexpr int kSlots = 32;

struct Slot {
    bool used = false;
#ifdef _WIN32
    wchar_t path[33000] = {};  // a long-form path (\\?\...) of up to 32767 characters
#else
    int folder = -1;
    char name[256] = {};
#endif
};

Slot gSlots[kSlots];
char gProgram[64] = "fennrake-host";
volatile bool gWritten = false;

// "<program>: interrupted (<what>); nothing was written\n" into `line`; its length.
size_t interruptLine(char* line, size_t capacity, const char* what) {
    const char* parts[] = {gProgram, ": interrupted (", what, "); ",
                           gWritten ? "the outputs were written\n" : "nothing was written\n"};
    size_t length = 0;
    for (const char* part : parts) {
        for (; *part != '\0' && length + 1 < capacity; ++part) {
            line[length++] = *part;
        }
    }
    return length;
}

#ifdef _WIN32

CRITICAL_SECTION gLock;
std::atomic<bool> gLockReady{false};

void lock() {
    if (gLockReady) {
        EnterCriticalSection(&gLock);
    }
}
void unlock() {
    if (gLockReady) {
        LeaveCriticalSection(&gLock);
    }
}

// Runs on a thread of its own: waits for a commit in progress, removes the temporaries (they
// are open with delete sharing, so they go as soon as the program has ended) and ends it.
BOOL WINAPI onConsoleEvent(DWORD event) {
    const bool closing = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
    lock();
    for (Slot& slot : gSlots) {
        if (slot.used) {
            DeleteFileW(slot.path);
        }
    }
    char line[160];
    const size_t length = interruptLine(line, sizeof line,
                                        event == CTRL_C_EVENT       ? "Ctrl+C"
                                        : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                                                                    : "closed");
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &done, nullptr);
    ExitProcess(closing ? 129 : 130);
    return TRUE;
}

#else

void onSignal(int signal) {
    for (const Slot& slot : gSlots) {
        if (slot.used) {
            unlinkat(slot.folder, slot.name, 0);
        }
    }
    char line[160];
    const size_t length = interruptLine(line, sizeof line,
                                        signal == SIGINT ? "SIGINT"
                                        : signal == SIGTERM ? "SIGTERM"
                                                            : "SIGHUP");
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line, length);
    _exit(128 + signal);
}

// Blocks the interrupt signals while it exists.
class Blocked {
  public:
    Blocked() {
        const sigset_t set = interruptSignals();
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~Blocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

  private:
    sigset_t saved_;
};

#endif

}  // namespace

#ifndef _WIN32
sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
#endif

void installInterruptHandlers(const char* program) {
    std::strncpy(gProgram, program, sizeof gProgram - 1);
#ifdef _WIN32
    if (!gLockReady.exchange(true)) {
        InitializeCriticalSection(&gLock);
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_mask = interruptSignals();  // one handler at a time
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
#endif
}

#ifdef _WIN32

int registerTemporary(const std::wstring& path) {
    if (path.size() + 1 > sizeof gSlots[0].path / sizeof(wchar_t)) {
        return -1;
    }
    lock();
    int found = -1;
    for (int i = 0; i < kSlots && found < 0; ++i) {
        if (!gSlots[i].used) {
            std::wmemcpy(gSlots[i].path, path.c_str(), path.size() + 1);
            gSlots[i].used = true;
            found = i;
        }
    }
    unlock();
    return found;
}

void releaseTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) {
        lock();
        gSlots[slot].used = false;
        unlock();
    }
}

CommitSection::CommitSection() {
    lock();
}
CommitSection::~CommitSection() {
    unlock();
}

#else

int registerTemporary(int folder, const std::string& name) {
    if (name.size() + 1 > sizeof gSlots[0].name) {
        return -1;
    }
    const Blocked blocked;
    for (int i = 0; i < kSlots; ++i) {
        if (!gSlots[i].used) {
            gSlots[i].folder = folder;
            std::memcpy(gSlots[i].name, name.c_str(), name.size() + 1);
            gSlots[i].used = true;
            return i;
        }
    }
    return -1;
}

void releaseTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) {
        const Blocked blocked;
        gSlots[slot].used = false;
    }
}

// The signals stay blocked from here to the destructor: one that comes meanwhile is handled
// once the outputs are all in place (or all back as they were).
// Sections may nest; the outermost one restores the mask it found.
static int gCommitDepth = 0;
static sigset_t gMaskBeforeCommit;

CommitSection::CommitSection() {
    const sigset_t set = interruptSignals();
    sigset_t saved;
    sigprocmask(SIG_BLOCK, &set, &saved);
    if (gCommitDepth++ == 0) {
        gMaskBeforeCommit = saved;
    }
}
CommitSection::~CommitSection() {
    if (--gCommitDepth == 0) {
        sigprocmask(SIG_SETMASK, &gMaskBeforeCommit, nullptr);
    }
}

#endif

void CommitSection::written() {
    gWritten = true;
}

}  // namespace sim
