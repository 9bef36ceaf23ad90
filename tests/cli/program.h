// fennrake-host run as a child process (no shell involved) in a scratch folder of its own, and
// what the tests check it by: its exit status, standard output and error, and the files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/host.h"

namespace cli_test {

namespace fs = std::filesystem;

inline const std::string kSource = FENNRAKE_SOURCE_DIR;

std::string programPath();
std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& text);
size_t count(const std::string& text, const std::string& part);
// A command line as the documents write it, split into words (double quotes group, and go).
std::vector<std::string> splitCommandLine(const std::string& line);

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs fennrake-host with the arguments in `folder`. With `fileSizeLimit` above 0 the program
// may not write larger files (its writes fail as on a full disk); with `input` given, that file
// is the program's standard input.
Result runProgram(const std::vector<std::string>& arguments, const fs::path& folder,
                  long fileSizeLimit = 0, const fs::path& input = {});

// The same in two halves, for runs that go on while a test acts on them: startProgram starts
// it (its output in files named by `tag`, its standard input `input` when given),
// waitForProgram waits for its end.
struct Started {
    int pid = -1;
    fs::path out;
    fs::path err;
};
// With `ownGroup` the run leads a process group of its own (its pid), which its children join.
Started startProgram(const std::vector<std::string>& arguments, const fs::path& folder,
                     const std::string& tag = "", long fileSizeLimit = 0,
                     const fs::path& input = {}, bool ownGroup = false);
Result waitForProgram(const Started& started);
// Whether a started run has ended (it is not reaped).
bool exited(const Started& run);

// A dialog script (a FIFO) the run waits for: written only when the test releases it.
class HeldScript {
  public:
    explicit HeldScript(fs::path path);
    ~HeldScript();
    HeldScript(const HeldScript&) = delete;
    HeldScript& operator=(const HeldScript&) = delete;
    // Waits (a minute at most) until a process opens the script: the run has checked its
    // outputs by then (and, for `batch`, read its scene). False when the run ended first.
    bool waitForReader(const Started& run);
    void release(const std::string& script);

  private:
    fs::path path_;
    int fd_ = -1;
};

class FennrakeHost : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    Result run(const std::vector<std::string>& arguments) { return runProgram(arguments, folder_); }
    // The names in the scratch folder, sorted.
    std::vector<std::string> filesInFolder() const;
    // `run MODULE --scene RIG --command Tallimorph --select ... --dialog SCRIPT` with the script
    // text written to script.txt, and more arguments after.
    Result runScript(const std::string& script, const std::vector<std::string>& select,
                     const std::vector<std::string>& more = {});

    fs::path folder_;
    const std::string module_ = sim::defaultModulePath();
    const std::string rig_ = kSource + "/examples/rig.json";
};

}  // namespace cli_test
