#include "sim/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sim {

namespace {

namespace fs = std::filesystem;

bool fail(std::string* error, const std::string& path, const std::string& reason) {
    if (error != nullptr) {
        *error = path + ": " + reason;
    }
    return false;
}

std::string folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string systemReason(int code) {
    return std::strerror(code);
}

#ifdef _WIN32

int closeFile(int fd) {
    return _close(fd);
}
int flushToDisk(int fd) {
    return _commit(fd);
}
long writeSome(int fd, const char* data, size_t size) {
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    return _write(fd, data, chunk);
}
int removeFile(const std::string& path) {
    return _unlink(path.c_str());
}

// Windows has no symbolic links a user would make for outputs; the path is the target.
bool finalTarget(const std::string& path, std::string& target, bool& exists, std::string* error) {
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    target = path;
    exists = fs::exists(status);
    if (exists && fs::is_directory(status)) {
        return fail(error, path, "is a folder");
    }
    if (exists && !fs::is_regular_file(status)) {
        return fail(error, path,
                    "is not a regular file (a device or the like); use - for standard output");
    }
    return true;
}

bool folderWritable(const std::string& folder, const std::string& path, std::string* error) {
    std::error_code code;
    const fs::file_status status = fs::status(folder, code);
    if (!fs::exists(status)) {
        return fail(error, path, "the folder '" + folder + "' does not exist");
    }
    if (!fs::is_directory(status)) {
        return fail(error, path, "'" + folder + "' is not a folder");
    }
    // Windows tells whether a folder takes new files only by trying.
    std::string probe = (fs::path(folder) / ".fennrake-probe-XXXXXX").string();
    std::vector<char> name(probe.begin(), probe.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return fail(error, path,
                    "the folder '" + folder + "' cannot be written: " + systemReason(errno));
    }
    _close(fd);
    _unlink(name.data());
    return true;
}

bool replaceFile(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void syncFolder(const std::string&) {}

#else

int closeFile(int fd) {
    return close(fd);
}
int flushToDisk(int fd) {
    return fsync(fd);
}
long writeSome(int fd, const char* data, size_t size) {
    return static_cast<long>(write(fd, data, size));
}
int removeFile(const std::string& path) {
    return unlink(path.c_str());
}

// Whether a path names one of this program's open files through the system's links
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, ...): writing "through" such a link would replace
// the file the stream is open on, not write to the stream.
bool isStreamLink(const std::string& path) {
    return path == "/dev/stdin" || path == "/dev/stdout" || path == "/dev/stderr" ||
           path.rfind("/dev/fd/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

bool isStandardOutputLink(const std::string& path) {
    return path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

// Follows symbolic links to the file the path finally names (which need not exist yet).
bool finalTarget(const std::string& path, std::string& target, bool& exists, std::string* error) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        if (isStandardOutputLink(current)) {
            target = "-";
            return true;
        }
        if (isStreamLink(current)) {
            return fail(error, path,
                        "names an open stream of this program, not a file; use - for standard "
                        "output");
        }
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) {
                return fail(error, path, "cannot be looked at: " + systemReason(errno));
            }
            target = current;
            exists = false;
            return true;
        }
        if (S_ISLNK(info.st_mode)) {
            std::vector<char> link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
            const ssize_t length = readlink(current.c_str(), link.data(), link.size() - 1);
            if (length < 0) {
                return fail(error, path, "cannot read the link: " + systemReason(errno));
            }
            const std::string to(link.data(), static_cast<size_t>(length));
            current =
                !to.empty() && to[0] == '/' ? to : (fs::path(folderOf(current)) / to).string();
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            return fail(error, path, "is a folder");
        }
        if (!S_ISREG(info.st_mode)) {
            return fail(error, path,
                        "is not a regular file (a device, a pipe or a socket); use - for "
                        "standard output");
        }
        target = current;
        exists = true;
        return true;
    }
    return fail(error, path, "too many levels of symbolic links");
}

bool folderWritable(const std::string& folder, const std::string& path, std::string* error) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        return fail(error, path,
                    errno == ENOENT ? "the folder '" + folder + "' does not exist"
                                    : "the folder '" + folder + "': " + systemReason(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        return fail(error, path, "'" + folder + "' is not a folder");
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return fail(error, path,
                    "the folder '" + folder + "' cannot be written: " + systemReason(errno));
    }
    return true;
}

bool replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Makes the rename itself durable.
void syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The permission bits (and owner) the written file gets: the target's own when it exists,
// 0666 less the umask for a new file.
void setPermissions(int fd, const OutputPath& output) {
    struct stat info {};
    if (output.exists && stat(output.target.c_str(), &info) == 0) {
        fchmod(fd, info.st_mode & 07777);
        if (info.st_uid != geteuid() || info.st_gid != getegid()) {
            // Only a privileged process may give a file away; otherwise it stays ours.
            [[maybe_unused]] const int ignored = fchown(fd, info.st_uid, info.st_gid);
        }
        return;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

#endif

}  // namespace

bool checkOutputPath(const std::string& path, OutputPath& output, std::string* error) {
    output = OutputPath{};
    output.given = path;
    if (path.empty()) {
        return fail(error, "''", "an empty file name");
    }
    if (path == "-") {
        output.standardOutput = true;
        return true;
    }
    if (!finalTarget(path, output.target, output.exists, error)) {
        return false;
    }
    if (output.target == "-") {
        output.standardOutput = true;  // /dev/stdout and its like
        output.target.clear();
        return true;
    }
    return folderWritable(folderOf(output.target), path, error);
}

StagedOutput::~StagedOutput() {
    discard();
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : output_(std::move(other.output_)),
      temporary_(std::move(other.temporary_)),
      bytes_(std::move(other.bytes_)),
      staged_(other.staged_),
      faults_(other.faults_) {
    other.temporary_.clear();
    other.staged_ = false;
}

void StagedOutput::discard() {
    if (!temporary_.empty()) {
        removeFile(temporary_);
        temporary_.clear();
    }
    staged_ = false;
}

bool StagedOutput::stage(const OutputPath& output, const std::string& bytes, std::string* error,
                         const OutputFaults& faults) {
    return stage(
        output, [&bytes](const ChunkSink& sink, std::string*) { return sink(bytes); }, error,
        faults);
}

bool StagedOutput::stage(const OutputPath& output, const ByteSource& source, std::string* error,
                         const OutputFaults& faults) {
    discard();
    output_ = output;
    faults_ = faults;
    if (output.standardOutput) {
        bytes_.clear();
        const bool made = source(
            [this](std::string_view piece) {
                bytes_.append(piece.data(), piece.size());
                return true;
            },
            error);
        if (!made) {
            bytes_.clear();
            return false;
        }
        staged_ = true;
        return true;
    }
    const std::string folder = folderOf(output.target);
    const std::string pattern =
        (fs::path(folder) / ("." + fs::path(output.target).filename().string() + ".XXXXXX"))
            .string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        return fail(error, output.given,
                    "cannot make a temporary file in '" + folder + "': " + systemReason(errno));
    }
    temporary_ = name.data();
#ifndef _WIN32
    setPermissions(fd, output);
#endif
    // On failure the temporary file is closed before it is removed: Windows refuses to remove
    // a file that is still open.
    auto abandon = [&](const std::string& what, int code) {
        if (fd >= 0) {
            closeFile(fd);
        }
        discard();
        return fail(error, output.given,
                    what + ": " + systemReason(code) + "; the file was left as it was");
    };
    int writeError = 0;  // errno of a failed write; 0 while every piece went in
    const ChunkSink sink = [&](std::string_view piece) {
        // A fault put in on purpose stops the write halfway through the first piece, as a full
        // disk would.
        const size_t limit = faults.failWrite ? piece.size() / 2 : piece.size();
        size_t done = 0;
        while (done < limit) {
            const long written = writeSome(fd, piece.data() + done, limit - done);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                writeError = errno;
                return false;
            }
            done += static_cast<size_t>(written);
        }
        if (faults.failWrite) {
            writeError = ENOSPC;
            return false;
        }
        return true;
    };
    std::string sourceError;
    const bool made = source(sink, &sourceError);
    if (writeError != 0) {
        return abandon("writing failed", writeError);
    }
    if (!made) {
        closeFile(fd);
        fd = -1;
        discard();
        if (error != nullptr) {
            *error = sourceError;
        }
        return false;
    }
    if (flushToDisk(fd) != 0) {
        return abandon("writing to the disk failed", errno);
    }
    const int closed = closeFile(fd);
    fd = -1;
    if (closed != 0) {
        return abandon("writing failed", errno);
    }
    staged_ = true;
    return true;
}

bool StagedOutput::commit(std::string* error) {
    if (!staged_) {
        return fail(error, output_.given, "nothing was staged");
    }
    if (output_.standardOutput) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);  // the bytes as they are, no CR added
#endif
        const size_t written = std::fwrite(bytes_.data(), 1, bytes_.size(), stdout);
        const bool ok = written == bytes_.size() && std::fflush(stdout) == 0;
        staged_ = false;
        return ok ? true : fail(error, "-", "writing to standard output failed");
    }
    if (faults_.failRename || !replaceFile(temporary_, output_.target)) {
        const int code = faults_.failRename ? EACCES : errno;
        discard();
        return fail(error, output_.given,
                    "cannot replace it: " + systemReason(code) + "; the file was left as it was");
    }
    temporary_.clear();
    staged_ = false;
    syncFolder(folderOf(output_.target));
    return true;
}

bool writeOutputFile(const std::string& path, const std::string& bytes, std::string* error) {
    OutputPath output;
    if (!checkOutputPath(path, output, error)) {
        return false;
    }
    StagedOutput staged;
    return staged.stage(output, bytes, error) && staged.commit(error);
}

}  // namespace sim
