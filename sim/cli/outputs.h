// The output files of one fennrake-host run. Every path is checked when the run begins,
// before any work (an InputError, exit status 2, when one cannot be written), and written at
// the end of the run, those its outcome allows: each one is first written in full beside its
// target, then all replace their targets (sim/file_output.h).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim/file_output.h"

namespace fennrake_host {

// An output that could not be written (exit status 5); the targets are left as they were.
struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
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
    // Checks an output path now; `option` (e.g. "--out") names it in errors. Two outputs may
    // not name the same file, and at most one may be "-".
    void plan(const std::string& option, const std::string& path);
    // An input file no output may write over, except the output of `mayReplace` (e.g. --out
    // may replace the --scene file: the scene is read in full before the run).
    void protect(const std::string& option, const std::string& path,
                 const std::string& mayReplace = "");
    bool planned(const std::string& option) const { return planned_.count(option) != 0; }
    // True when an output goes to standard output (the report then goes to standard error).
    bool toStandardOutput() const;

    // Writes the outputs given (option -> bytes; planned ones not given are left alone). Throws
    // WriteError, also when an output's bytes cannot be made. Returns the paths written, in the
    // order planned.
    std::vector<std::string> write(const std::map<std::string, OutputBytes>& bytes);

  private:
    std::vector<std::string> order_;
    std::map<std::string, sim::OutputPath> planned_;
};

}  // namespace fennrake_host
