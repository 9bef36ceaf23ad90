// Putting output bytes on disk without ever damaging a file.
//
// An output path is checked before any work is done (checkOutputPath): "-" (or /dev/stdout)
// means standard output, and other links to the program's open streams (/dev/fd/N,
// /proc/...) are refused; otherwise the path is followed through symbolic links to the file it
// finally names, which must be a regular file or not exist yet, in a folder that exists and can be
// written.
//
// Writing (StagedOutput) goes to a new temporary file made with mkstemp in the final file's
// folder; the bytes are written (as a whole or in pieces as they are made), flushed to the disk
// (fsync) and the temporary file then renamed over the final file, so that a reader sees either the
// old file whole or the new one whole. The final file's permission bits are kept (a new file gets
// 0666 less the umask), and its owner where the process may set it. On any failure, a full disk
// among them, the old file is left as it was and the temporary file is removed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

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
};

// Checks an output path before any work. False with `error` ("<path>: <reason>") when it
// cannot be written: an empty path, a folder that does not exist or cannot be written, a
// folder or a device or anything else that is not a regular file at the path, a loop of
// symbolic links.
bool checkOutputPath(const std::string& path, OutputPath& output, std::string* error);

// Faults put in on purpose, for the tests of the failure paths.
struct OutputFaults {
    bool failWrite = false;   // the write into the temporary file fails (as on a full disk)
    bool failRename = false;  // the rename over the target fails
};

// One output written in two steps, so that several outputs of one run can all be written
// before any of them replaces its target: stage() writes the bytes into the temporary file and
// flushes them to the disk; commit() renames it over the target. A staged output that is not
// committed is removed when the object goes. Standard output is written at commit().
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
    bool commit(std::string* error);
    // Removes the temporary file (nothing happens once committed).
    void discard();

  private:
    OutputPath output_;
    std::string temporary_;  // the staged temporary file; empty when none
    std::string bytes_;      // for standard output
    bool staged_ = false;
    OutputFaults faults_;
};

// checkOutputPath, stage and commit in one call.
bool writeOutputFile(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace sim
