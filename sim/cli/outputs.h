// The output files of one fennrake-host run. Every path is checked when the run begins,
// before any work (an InputError, exit status 2, when one cannot be written; a read-only
// target only with --force), and written at the end of the run, those its outcome allows:
// each one is first written in full beside its target, then all replace their targets, or,
// when one cannot, those replaced already get their old files back (sim/file_output.h).
//
// An output that replaces an input of the run (--out over the --scene file) locks that file
// from before it is read to the end of the run, and replaces it only when it is still the
// file that was read: a second run on the same scene is refused (exit status 5) rather than
// losing the first one's changes, and so is a file another program changed meanwhile.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim/file_lock.h"
#include "sim/file_output.h"

namespace fennrake_host {

// An output that could not be written (exit status 5); the targets are left as they were,
// except those in `written` (replaced, and their old files could not be put back).
struct WriteError : std::runtime_error {
    explicit WriteError(const std::string& what, std::vector<std::string> left = {})
        : std::runtime_error(what), written(std::move(left)) {}
    std::vector<std::string> written;
};

// The bytes of one output: given whole, or made piece by piece as they go into the file.
class OutputBytes {
  public:
    OutputBytes() = default;
    OutputBytes(std::string bytes) : bytes_(std::move(bytes)) {}  // NOLINT: implicit on purpose
    OutputBytes(sim::ByteSource source) : source_(std::move(source)) {}  // NOLINT: likewise

    bool stage(sim::StagedOutput& staged, const sim::OutputPath& path, std::string* error) const {
        return source_ ? staged.stage(path, source_, error) : staged.stage(path, bytes_, error);
    }

  private:
    std::string bytes_;
    sim::ByteSource source_;
};

class Outputs {
  public:
    // `force`: read-only targets are replaced as well (--force).
    explicit Outputs(bool force = false) : force_(force) {}

    // Checks an output path now; `option` (e.g. "--out") names it in errors. Two outputs may
    // not name the same file, and at most one may be "-".
    void plan(const std::string& option, const std::string& path);
    // An input file no output may write over, except the output of `mayReplace` (e.g. --out
    // may replace the --scene file: the scene is read in full before the run). Called before
    // the input is read: when `mayReplace` does name it, it is locked here (a WriteError when
    // another run holds it) and its version noted.
    void protect(const std::string& option, const std::string& path,
                 const std::string& mayReplace = "");
    bool planned(const std::string& option) const { return planned_.count(option) != 0; }
    // True when an output goes to standard output (the report then goes to standard error).
    bool toStandardOutput() const;

    // Writes the outputs given (option -> bytes; planned ones not given are left alone). Throws
    // WriteError, also when an output's bytes cannot be made. Returns the paths written, in the
    // order planned. A note on standard error names each replaced file that had other names
    // (hard links): those keep the old contents.
    std::vector<std::string> write(const std::map<std::string, OutputBytes>& bytes);

  private:
    bool force_ = false;
    std::vector<std::string> order_;
    std::map<std::string, sim::OutputPath> planned_;
    std::map<std::string, sim::FileState> versions_;  // option -> the input version it replaces
    std::vector<sim::FileLock> locks_;
};

}  // namespace fennrake_host
