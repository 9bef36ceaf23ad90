// Putting output bytes on disk without ever damaging a file.
//
// An output path is checked before any work is done (checkOutputPath): "-" (or /dev/stdout)
// means standard output, and other links to the program's open streams (/dev/fd/N,
// /proc/...) are refused; otherwise the path is followed through symbolic links to the file it
// finally names, which must be a regular file or not exist yet, in a folder that exists and can be
// written.
//
// Writing (StagedOutput) goes to a new temporary file made in the final file's folder (the one
// checked, held open: sim/output_folder.h); the bytes are written (as a whole or in pieces as they
// are made), flushed to the disk (fsync) and the temporary file then renamed over the final file,
// so that a reader sees either the old file whole or the new one whole. The final file's permission
// bits are kept (a new file gets 0666 less the umask), and its owner where the process may set it.
// On any failure, a full disk among them, the old file is left as it was and the temporary file is
// removed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/output_folder.h"

namespace sim {

// Takes the next piece of an output's bytes; false when it could not be written.
using ChunkSink = std::function<bool(std::string_view bytes)>;
// Makes an output's bytes, handing them to the sink in order, piece by piece, so that a large
// output never has to be held whole. False (with `error` set unless the sink failed) when the
// bytes cannot be made or the sink returned false.
using ByteSource = std::function<bool(const ChunkSink& sink, std::string* error)>;

// Where checkOutputPath found that an output goes.
struct OutputPath {
    std::string given;            // as the user wrote it
    bool standardOutput = false;  // "-"
    std::string target;           // the file finally written (symbolic links followed)
    bool exists = false;          // the target exists (a regular file)
    bool readOnly = false;        // ... and is read-only (see FileState)
    uint32_t links = 0;           // ... and has this many names (hard links)
    std::shared_ptr<const OutputFolder> folder;  // the target's folder, held open
    std::string name;                            // the target's name in it
};

// Checks an output path before any work. False with `error` ("<path>: <reason>") when it
// cannot be written: an empty path, a folder that does not exist or cannot be written, a
// folder or a device or anything else that is not a regular file at the path, a loop of
// symbolic links. A read-only target passes; whether it may be replaced is the caller's
// choice (StagedOutput::commit's `force`).
bool checkOutputPath(const std::string& path, OutputPath& output, std::string* error);

// Faults put in on purpose, for the tests of the failure paths.
struct OutputFaults {
    bool failWrite = false;   // the write into the temporary file fails (as on a full disk)
    bool failRename = false;  // the rename over the target fails
};

// One output written in steps, so that several outputs of one run are all written, or none:
// stage() writes the bytes into the temporary file and flushes them to the disk; commit()
// renames it over the target, keeping the target's old file when asked; restore() puts that
// back (or removes a target that did not exist), finish() drops it. A staged output that is
// not committed is removed when the object goes, and when the program is interrupted
// (sim/interrupt_cleanup.h). Standard output is written at commit() and cannot be restored.
class StagedOutput {
  public:
    StagedOutput() = default;
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    StagedOutput(StagedOutput&& other) noexcept;
    StagedOutput& operator=(StagedOutput&&) = delete;

    bool stage(const OutputPath& output, const std::string& bytes, std::string* error,
               const OutputFaults& faults = {});
    // The same with the bytes made as they are written (for standard output they are
    // gathered until commit()). When the source fails, its error is given and nothing is left.
    bool stage(const OutputPath& output, const ByteSource& source, std::string* error,
               const OutputFaults& faults = {});
    // commit() refuses (target left as it is) when the target is no longer this version of
    // the file: another program changed or replaced it since it was read.
    void expect(const FileState& version) { expected_ = version; }
    // `keepOriginal`: the old target is kept for restore(). `force`: a read-only target is
    // replaced too (else refused).
    bool commit(std::string* error, bool keepOriginal = false, bool force = false);
    bool restore(std::string* error);
    void finish();
    // Removes the temporary file (nothing happens once committed).
    void discard();

  private:
    OutputPath output_;
    std::string temporary_;  // the staged temporary file's name in the folder; empty when none
    int temporarySlot_ = -1;
    std::string kept_;  // the old target's kept name; empty when none
    int keptSlot_ = -1;
    bool committed_ = false;
    bool created_ = false;  // committed where no file was
    std::string bytes_;     // for standard output
    bool staged_ = false;
    std::optional<FileState> expected_;
    OutputFaults faults_;
};

// checkOutputPath, stage and commit in one call.
bool writeOutputFile(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace sim
