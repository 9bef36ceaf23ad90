// OutputFolder on Linux: a directory descriptor and the *at calls.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "sim/interrupt_cleanup.h"
#include "sim/output_folder.h"

namespace sim {

namespace {

// Takes the code as an argument so that callers read errno right after the failed call, before
// another call can change it.
std::string systemReason(int code) {
    return std::strerror(code);
}

// Random characters for new names (as mkstemp makes them).
std::string randomPart() {
    static std::mt19937_64 random(std::random_device{}() ^ static_cast<uint64_t>(getpid()));
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string part;
    for (int i = 0; i < 6; ++i) {
        // sizeof counts the string's ending zero as well: 63 - 1 leaves the 62 letters and digits.
        part += kLetters[random() % (sizeof kLetters - 1)];
    }
    return part;
}

int descriptor(intptr_t handle) {
    return static_cast<int>(handle);
}

}  // namespace

NewFile::~NewFile() {
    close();
}

void NewFile::close() {
    if (handle_ >= 0) {
        ::close(descriptor(handle_));
        // With -1 a second close() does nothing. Closing the old number again could hit an
        // unrelated file that has been given the same descriptor since.
        handle_ = -1;
    }
}

// write() may take fewer bytes than asked, so the loop goes on from `done` until the whole block
// is written. After a failure part of the data may already be in the file.
bool NewFile::write(const char* data, size_t size, std::string& reason) {
    size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(descriptor(handle_), data + done, size - done);
        if (written < 0) {
            // A signal came before a byte was written; the same piece is tried again.
            if (errno == EINTR) {
                continue;
            }
            reason = systemReason(errno);
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

bool NewFile::finish(std::string& reason) {
    if (fsync(descriptor(handle_)) != 0) {
        // The reason is taken before close(), which may set errno itself.
        reason = systemReason(errno);
        close();
        return false;
    }
    const int closed = ::close(descriptor(handle_));
    // Linux gives the descriptor back even when close() reports an error, so it is forgotten
    // before the result is looked at.
    handle_ = -1;
    if (closed != 0) {
        reason = systemReason(errno);
        return false;
    }
    return true;
}

std::shared_ptr<OutputFolder> OutputFolder::open(const std::string& path, std::string& reason) {
    // O_DIRECTORY makes a path to something other than a folder fail here; O_CLOEXEC keeps the
    // descriptor out of programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        reason = systemReason(errno);
        return nullptr;
    }
    std::shared_ptr<OutputFolder> folder(new OutputFolder());
    folder->path_ = path;
    folder->handle_ = fd;
    return folder;
}

OutputFolder::~OutputFolder() {
    if (handle_ >= 0) {
        ::close(descriptor(handle_));
    }
}

bool OutputFolder::writable(std::string& reason) const {
    // Making an entry takes both write and search permission on the folder. AT_EACCESS asks for
    // the effective user, the one the later calls run as.
    if (faccessat(descriptor(handle_), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        reason = systemReason(errno);
        return false;
    }
    return true;
}

bool OutputFolder::state(const std::string& name, FileState& state, std::string& reason) const {
    state = FileState{};
    struct stat info {};
    if (fstatat(descriptor(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            // A missing entry is an answer, not an error: the state stays at its defaults, with
            // exists == false.
            return true;
        }
        reason = systemReason(errno);
        return false;
    }
    state.exists = true;
    state.regular = S_ISREG(info.st_mode);
    // Read-only: no write bit at all (root writes anyway), or not writable by this user.
    state.readOnly =
        state.regular && ((info.st_mode & 0222) == 0 ||
                          faccessat(descriptor(handle_), name.c_str(), W_OK, AT_EACCESS) != 0);
    state.links = static_cast<uint32_t>(info.st_nlink);
    state.device = static_cast<uint64_t>(info.st_dev);
    state.index = static_cast<uint64_t>(info.st_ino);
    state.size = static_cast<uint64_t>(info.st_size);
    // Seconds and nanoseconds joined in one number: 2 s and 5 ns give 2000000005.
    state.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

bool OutputFolder::create(const std::string& prefix, const std::string& like, std::string& made,
                          NewFile& file, std::string& reason) const {
    const int folder = descriptor(handle_);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        made = prefix + randomPart();
        // O_EXCL makes the call fail when the name is taken, even by a symbolic link, so an
        // existing file is not opened. EEXIST leads to another random name; a different error ends
        // the loop.
        fd = openat(folder, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        reason = systemReason(errno);
        return false;
    }
    // From here `file` owns the descriptor and closes it.
    file.handle_ = fd;
    // The target's permission bits (and owner) when it exists, 0666 less the umask for a new
    // file.
    struct stat info {};
    // Flags 0 follow a symbolic link, unlike state(): the bits come from the file the link leads
    // to.
    if (!like.empty() && fstatat(folder, like.c_str(), &info, 0) == 0) {
        // fchmod() isn't subject to the umask. The mask 07777 drops the file type, so a mode of
        // 0100644 gives 0644.
        fchmod(fd, info.st_mode & 07777);
        if (info.st_uid != geteuid() || info.st_gid != getegid()) {
            // Only a privileged process may give a file away; otherwise it stays ours.
            [[maybe_unused]] const int ignored = fchown(fd, info.st_uid, info.st_gid);
            fchmod(fd, info.st_mode & 07777);  // fchown drops set-id bits
        }
    } else {
        // The umask can be read only by setting it, so it is put back at once. With 022 the new
        // file gets 0644.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    return true;
}

bool OutputFolder::replace(const std::string& from, const std::string& to, bool,
                           std::string& reason) const {
    // A read-only file's name belongs to its folder: the rename needs no --force here; the
    // refusal without it is the caller's.
    if (renameat(descriptor(handle_), from.c_str(), descriptor(handle_), to.c_str()) != 0) {
        reason = systemReason(errno);
        return false;
    }
    return true;
}

bool OutputFolder::keep(const std::string& name, const std::string& prefix, std::string& kept,
                        std::string& reason) const {
    const int folder = descriptor(handle_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        kept = prefix + randomPart();
        // A second name for the same file: when `name` is later replaced by a rename, the old
        // content stays reachable under `kept`.
        if (linkat(folder, name.c_str(), folder, kept.c_str(), 0) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    // errno still comes from the last linkat(). These four codes mean that the link can't be made
    // here, and a copy is tried; the others, EEXIST after 100 names included, end in failure.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV) {
        reason = systemReason(errno);
        return false;
    }
    // A folder without hard links: a copy, made as the output itself is.
    const int source = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        reason = systemReason(errno);
        return false;
    }
    NewFile copy;
    // Passing `name` as the entry to imitate gives the copy the original's permission bits.
    bool ok = create(prefix, name, kept, copy, reason);
    char buffer[1 << 16];
    while (ok) {
        const ssize_t got = read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Zero bytes is the end of the file and a success; for a negative count the comma
            // expression stores the reason and yields false.
            ok = got == 0 || (reason = systemReason(errno), false);
            break;
        }
        ok = copy.write(buffer, static_cast<size_t>(got), reason);
    }
    ::close(source);
    ok = ok && copy.finish(reason);
    if (!ok && !kept.empty()) {
        copy.close();
        remove(kept);
    }
    return ok;
}

int OutputFolder::watch(const std::string& name) const {
    // Passes the descriptor with the bare name, so the entry is named relative to the folder held
    // open, not by its path.
    return registerTemporary(descriptor(handle_), name);
}

bool OutputFolder::remove(const std::string& name) const {
    return unlinkat(descriptor(handle_), name.c_str(), 0) == 0;
}

void OutputFolder::sync() const {
    // A rename changes the folder, not the file, so the folder's own descriptor is what has to be
    // flushed.
    fsync(descriptor(handle_));
}

}  // namespace sim

#endif
