// A lock on a file that other runs of this program take too: flock on Linux, LockFileEx on
// Windows (on a byte far past the end of any file, so that reading the file stays possible,
// also for the process that holds the lock). Held until the object goes.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class FileLock {
  public:
    enum class Outcome {
        Locked,  // held now
        Busy,    // another process holds it
        Failed,  // the system could not lock it (reason given)
    };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    FileLock& operator=(FileLock&&) = delete;

    // Takes the lock of the file at `path` without waiting.
    Outcome take(const std::string& path, std::string& reason);

  private:
    intptr_t handle_ = -1;
};

}  // namespace sim
