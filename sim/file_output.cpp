/*
 * Writes outputs in steps, so that a failure before the last one leaves the old contents in place.
 * checkOutputPath resolves a path to a folder and a name, stage writes the new bytes to a
 * temporary file in that folder, and commit puts it in place of the output. With keepOriginal,
 * commit also keeps the old file, so that restore can undo the step until finish or the destructor
 * drops it. Standard output takes the same calls, but its bytes are gathered in memory and written
 * at commit. Temporary and kept files are registered by slot for the time they are needed.
 */
#include "sim/file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "sim/interrupt_cleanup.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sim {

namespace {

namespace fs = std::filesystem;

// Returns false in every case, so that a check can end with `return fail(...)`; a null `error`
// drops the text.
bool fail(std::string* error, const std::string& path, const std::string& reason) {
    if (error != nullptr) {
        *error = path + ": " + reason;
    }
    return false;
}

// A bare name such as out.txt has no parent and gives ".", the current folder.
std::string folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string nameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

#ifdef _WIN32

// Windows has no symbolic links a user would make for outputs; the path is the target.
bool finalTarget(const std::string& path, std::string& target, std::string*) {
    target = path;
    return true;
}

#else

// Whether a path names one of this program's open files through the system's links
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, ...): writing "through" such a link would replace
// the file the stream is open on, not write to the stream.
bool isStreamLink(const std::string& path) {
    // rfind from position 0 is a prefix test, so any path under /proc/ counts, not just the fd
    // links.
    return path == "/dev/stdin" || path == "/dev/stdout" || path == "/dev/stderr" ||
           path.rfind("/dev/fd/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

bool isStandardOutputLink(const std::string& path) {
    return path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

// Follows symbolic links to the file the path finally names (which need not exist yet); a
// relative link is read from the link's own folder.
bool finalTarget(const std::string& path, std::string& target, std::string* error) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        // Tested before isStreamLink, which matches these three names too, and before lstat, since
        // /dev/stdout is often a link itself. The answer "-" cannot be mistaken for a file of that
        // name: a relative link to one becomes "./-".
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
        // A failed lstat ends the walk as well, so a name that does not exist yet is a valid
        // target; other errors are left to checkOutputPath.
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = current;
            return true;
        }
        // A file system may report size 0 for a link, hence the fallback of 255. readlink adds no
        // terminator, so its returned length sets the end: for a size of 5 the buffer has 7 bytes
        // and at most 6 are read.
        std::vector<char> link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
        const ssize_t length = readlink(current.c_str(), link.data(), link.size() - 1);
        if (length < 0) {
            return fail(error, path, std::string("cannot read the link: ") + std::strerror(errno));
        }
        const std::string to(link.data(), static_cast<size_t>(length));
        // For example, /a/b linking to c/d goes on with /a/c/d.
        current = !to.empty() && to[0] == '/' ? to : (fs::path(folderOf(current)) / to).string();
    }
    return fail(error, path, "too many levels of symbolic links");
}

#endif

}  // namespace

// Resets `output` and fills it check by check, so after a false result it may be only partly
// filled. For standard output the folder stays unset, which is why stage and commit test
// standardOutput before they use the folder.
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
    if (!finalTarget(path, output.target, error)) {
        return false;
    }
    if (output.target == "-") {
        output.standardOutput = true;  // /dev/stdout and its like
        output.target.clear();
        return true;
    }
    const std::string folder = folderOf(output.target);
    std::string reason;
    output.folder = OutputFolder::open(folder, reason);
    if (!output.folder) {
        // The open has failed already; this second look only picks the clearest message, and the
        // reason from open is used when the folder does exist.
        std::error_code code;
        const fs::file_status status = fs::status(folder, code);
        if (fs::exists(status) && !fs::is_directory(status)) {
            return fail(error, path, "'" + folder + "' is not a folder");
        }
        if (!fs::exists(status)) {
            return fail(error, path, "the folder '" + folder + "' does not exist");
        }
        return fail(error, path, "the folder '" + folder + "': " + reason);
    }
    if (!output.folder->writable(reason)) {
        return fail(error, path, "the folder '" + folder + "' cannot be written: " + reason);
    }
    output.name = nameOf(output.target);
    FileState state;
    // A path with a trailing slash, such as out/, gives the folder out and an empty name.
    if (output.name.empty() || output.name == "." || output.name == "..") {
        return fail(error, path, "is a folder");
    }
    if (!output.folder->state(output.name, state, reason)) {
        return fail(error, path, "cannot be looked at: " + reason);
    }
    if (state.exists && !state.regular) {
        std::error_code code;
        if (fs::is_directory(fs::symlink_status(output.target, code))) {
            return fail(error, path, "is a folder");
        }
        return fail(error, path,
                    "is not a regular file (a device, a pipe or a socket); use - for standard "
                    "output");
    }
    output.exists = state.exists;
    output.readOnly = state.readOnly;
    output.links = state.links;
    return true;
}

// Drops the kept old file and a temporary not yet committed, while a committed output stays. An
// undo therefore has to call restore before the object goes.
StagedOutput::~StagedOutput() {
    finish();
    discard();
}

// The source has to forget its files and slots, or its destructor would remove files that now
// belong to the new object. The strings are cleared by hand because a moved-from string has no
// guaranteed content.
StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : output_(std::move(other.output_)),
      temporary_(std::move(other.temporary_)),
      temporarySlot_(other.temporarySlot_),
      kept_(std::move(other.kept_)),
      keptSlot_(other.keptSlot_),
      committed_(other.committed_),
      created_(other.created_),
      bytes_(std::move(other.bytes_)),
      staged_(other.staged_),
      expected_(other.expected_),
      faults_(other.faults_) {
    other.temporary_.clear();
    other.kept_.clear();
    other.temporarySlot_ = other.keptSlot_ = -1;
    other.staged_ = other.committed_ = false;
}

// Can be called repeatedly: the name is cleared once the file is removed, and a slot of -1 stands
// for none. A kept old file is not touched; that is the part of finish.
void StagedOutput::discard() {
    if (!temporary_.empty()) {
        output_.folder->remove(temporary_);
        temporary_.clear();
    }
    releaseTemporary(temporarySlot_);
    temporarySlot_ = -1;
    staged_ = false;
}

bool StagedOutput::stage(const OutputPath& output, const std::string& bytes, std::string* error,
                         const OutputFaults& faults) {
    // The bytes go over as one piece; holding them by reference is enough because the source runs
    // before stage returns.
    return stage(
        output, [&bytes](const ChunkSink& sink, std::string*) { return sink(bytes); }, error,
        faults);
}

bool StagedOutput::stage(const OutputPath& output, const ByteSource& source, std::string* error,
                         const OutputFaults& faults) {
    // Has to come before output_ changes, since it removes an earlier temporary through the folder
    // of the old output_.
    discard();
    output_ = output;
    faults_ = faults;
    committed_ = false;
    if (output.standardOutput) {
        bytes_.clear();
        // Nothing is printed yet, so a source that fails halfway leaves standard output untouched.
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
    const OutputFolder& folder = *output.folder;
    NewFile file;
    std::string reason;
    {
        // Made and registered in one step, so that an interruption leaves no file behind.
        const CommitSection hold;
        if (!folder.create("." + output.name + ".", output.exists ? output.name : "", temporary_,
                           file, reason)) {
            // Without a name, a later discard has no file to remove.
            temporary_.clear();
            return fail(error, output.given,
                        "cannot make a temporary file in '" + folder.path() + "': " + reason);
        }
        temporarySlot_ = folder.watch(temporary_);
    }
    std::string writeError;  // the reason of a failed write; empty while every piece went in
    const ChunkSink sink = [&](std::string_view piece) {
        // A fault put in on purpose stops the write halfway through the first piece, as a full
        // disk would.
        const size_t size = faults.failWrite ? piece.size() / 2 : piece.size();
        if (!file.write(piece.data(), size, writeError)) {
            return false;
        }
        // Of a first piece of 10 bytes, 5 have been written by now.
        if (faults.failWrite) {
            writeError = std::strerror(ENOSPC);
            return false;
        }
        return true;
    };
    std::string sourceError;
    const bool made = source(sink, &sourceError);
    // A failed write counts even when the source ignores the sink's false and returns true.
    // file.finish runs only if both went well, so `reason` is then its text.
    if (!writeError.empty() || !made || !file.finish(reason)) {
        file.close();  // Windows refuses to remove a file that is still open
        discard();
        // A write error wins over the source's own text, since a source may fail only because its
        // sink did.
        if (writeError.empty() && !made) {
            if (error != nullptr) {
                *error = sourceError;
            }
            return false;
        }
        return fail(error, output.given,
                    (writeError.empty() ? "writing to the disk failed: " + reason
                                        : "writing failed: " + writeError) +
                        "; the file was left as it was");
    }
    staged_ = true;
    return true;
}

// For a file, each failure after the staged_ test discards the temporary, so another attempt has
// to begin with stage. The file's state is read afresh, as it may have changed since
// checkOutputPath.
bool StagedOutput::commit(std::string* error, bool keepOriginal, bool force) {
    if (!staged_) {
        return fail(error, output_.given, "nothing was staged");
    }
    if (output_.standardOutput) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);  // the bytes as they are, no CR added
#endif
        const size_t written = std::fwrite(bytes_.data(), 1, bytes_.size(), stdout);
        const bool ok = written == bytes_.size() && std::fflush(stdout) == 0;
        // Cleared on failure too: part of the bytes may be out already, and a second commit would
        // print them again.
        staged_ = false;
        committed_ = ok;
        return ok ? true : fail(error, "-", "writing to standard output failed");
    }
    const OutputFolder& folder = *output_.folder;
    const std::string unchanged = "; the file was left as it was";
    FileState now;
    std::string reason;
    if (!folder.state(output_.name, now, reason)) {
        discard();
        return fail(error, output_.given, "cannot be looked at: " + reason + unchanged);
    }
    // `force` does not get past this test, only past the read-only one below. With expected_ unset
    // nothing is compared.
    if (expected_ && !expected_->sameVersion(now)) {
        discard();
        return fail(error, output_.given,
                    "it was changed by another program since this run read it: not replaced, "
                    "so that those changes are not lost" +
                        unchanged);
    }
    if (now.readOnly && !force) {
        discard();
        return fail(error, output_.given, "is read-only (give --force to replace it)" + unchanged);
    }
    if (keepOriginal && now.exists) {
        // Keeping and registering form one step here too, as for the temporary in stage.
        const CommitSection hold;
        if (!folder.keep(output_.name, "." + output_.name + ".old.", kept_, reason)) {
            kept_.clear();
            discard();
            return fail(
                error, output_.given,
                "cannot keep the old file while the outputs are written: " + reason + unchanged);
        }
        keptSlot_ = folder.watch(kept_);
    }
    if (faults_.failRename) {
        reason = std::strerror(EACCES);
    }
    // With failRename set the replace is not tried at all. Either way both extra files go: finish
    // removes the kept one, discard the temporary.
    if (faults_.failRename || !folder.replace(temporary_, output_.name, force, reason)) {
        finish();
        discard();
        return fail(error, output_.given, "cannot replace it: " + reason + unchanged);
    }
    // The temporary has become the output, so its slot and old name are dropped before a later
    // discard could act on them.
    releaseTemporary(temporarySlot_);
    temporarySlot_ = -1;
    temporary_.clear();
    staged_ = false;
    committed_ = true;
    // Tells restore whether undoing means removing the output or putting an old file back.
    created_ = !now.exists;
    folder.sync();
    return true;
}

// Undoes a commit: a kept file is put back over the output, a newly created output is removed, and
// a replaced one with nothing kept is an error. Without a commit, or for standard output, whose
// bytes cannot be taken back, it does nothing and returns true.
bool StagedOutput::restore(std::string* error) {
    if (!committed_ || output_.standardOutput) {
        return true;
    }
    const OutputFolder& folder = *output_.folder;
    std::string reason = created_ || !kept_.empty() ? "" : "it was not kept";
    const bool put = !kept_.empty() ? folder.replace(kept_, output_.name, true, reason)
                                    : created_ && folder.remove(output_.name);
    if (!put) {
        // The kept file is then the only copy of the old contents: it stays, and is named.
        const std::string where = kept_.empty() ? "" : "; it is kept as " + kept_;
        // `where` has to be built before this point; clearing kept_ stops the destructor's finish
        // from removing the file.
        releaseTemporary(keptSlot_);
        keptSlot_ = -1;
        kept_.clear();
        return fail(error, output_.given,
                    "the old file could not be put back" +
                        (reason.empty() ? std::string() : ": " + reason) + where);
    }
    releaseTemporary(keptSlot_);
    keptSlot_ = -1;
    kept_.clear();
    // A second restore now finds nothing to undo.
    committed_ = false;
    folder.sync();
    return true;
}

// Gives up the way back: afterwards restore fails for a replaced file, but still removes one that
// commit created.
void StagedOutput::finish() {
    if (!kept_.empty()) {
        output_.folder->remove(kept_);
        kept_.clear();
    }
    releaseTemporary(keptSlot_);
    keptSlot_ = -1;
}

// The first step that fails ends the chain, and the destructor of `staged` clears up a temporary
// that is left.
bool writeOutputFile(const std::string& path, const std::string& bytes, std::string* error) {
    OutputPath output;
    if (!checkOutputPath(path, output, error)) {
        return false;
    }
    StagedOutput staged;
    return staged.stage(output, bytes, error) && staged.commit(error);
}

}  // namespace sim
