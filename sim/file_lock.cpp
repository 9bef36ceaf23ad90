/*
 * Takes an exclusive lock on an existing file without waiting and holds it through the open handle
 * or descriptor. A successful take stores that in handle_, where -1 means nothing is held, and the
 * destructor gives it back. A failed take closes what it opened and leaves handle_ as it was.
 */
#include "sim/file_lock.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "sim/windows_path.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace sim {

#ifdef _WIN32

namespace {

// The byte locked: beyond any real file's end, so that the lock keeps no reader out.
constexpr DWORD kLockHigh = 0x7FFFFFFF;
// With kLockHigh this makes the 64-bit offset 0x7FFFFFFFFFFFFFF0; unlocking must name the same
// offset and the same length of one byte.
constexpr DWORD kLockLow = 0xFFFFFFF0;

}  // namespace

FileLock::~FileLock() {
    if (handle_ != -1) {
        const HANDLE file = reinterpret_cast<HANDLE>(handle_);
        OVERLAPPED place{};
        place.Offset = kLockLow;
        place.OffsetHigh = kLockHigh;
        UnlockFileEx(file, 0, 1, 0, &place);
        CloseHandle(file);
    }
}

FileLock::Outcome FileLock::take(const std::string& path, std::string& reason) {
    const HANDLE file = CreateFileW(longPath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = lastErrorText();
        return Outcome::Failed;
    }
    OVERLAPPED place{};
    place.Offset = kLockLow;
    place.OffsetHigh = kLockHigh;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
        // Read at once, since errorText and CloseHandle may replace the thread's last error.
        const DWORD code = GetLastError();
        reason = errorText(code);
        CloseHandle(file);
        return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? Outcome::Busy
                                                                        : Outcome::Failed;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return Outcome::Locked;
}

#else

FileLock::~FileLock() {
    if (handle_ != -1) {
        close(static_cast<int>(handle_));  // releases the lock
    }
}

FileLock::Outcome FileLock::take(const std::string& path, std::string& reason) {
    // O_CLOEXEC matters because a flock lasts while any copy of the descriptor is open: a program
    // started by exec would otherwise keep the lock.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return Outcome::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before strerror and close, which may change errno.
        const int code = errno;
        reason = std::strerror(code);
        close(fd);
        return code == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed;
    }
    handle_ = fd;
    return Outcome::Locked;
}

#endif

}  // namespace sim
