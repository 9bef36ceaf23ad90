// The command lines a user copies from the guide and the README run as they stand there: each
// through bash (so quoting slips show), from a folder laid out as the source folder after a
// build (build/bin/ and examples/).
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "tests/cli/program.h"

namespace {

using namespace cli_test;

class UserDocs : public FennrakeHost {
  protected:
    void SetUp() override {
        FennrakeHost::SetUp();
        fs::create_directories(folder_ / "build");
        fs::create_directory_symlink(fs::path(programPath()).parent_path(), folder_ / "build/bin");
        fs::create_directory_symlink(kSource + "/examples", folder_ / "examples");
    }
    // Runs a command line with bash in the scratch folder: its exit status.
    int shell(const std::string& line) const {
        const std::string command = "cd '" + folder_.string() + "' && " + line + " >/dev/null 2>'" +
                                    (folder_ / "shell-err.txt").string() + "'";
        const int status = std::system(("bash -c " + quote(command)).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string shellErrors() const { return readFile(folder_ / "shell-err.txt"); }

  private:
    static std::string quote(const std::string& text) {
        std::string quoted = "'";
        for (const char c : text) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return quoted + "'";
    }
};

// The indented lines of a Markdown text that start with `start`, continuation lines ("\" at
// the end) joined.
std::vector<std::string> commandLines(const std::string& text, const std::string& start) {
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("    " + start, 0) != 0) {
            continue;
        }
        std::string command = line.substr(4);
        while (!command.empty() && command.back() == '\\' && std::getline(in, line)) {
            command.pop_back();
            command += line.substr(line.find_first_not_of(' '));
        }
        found.push_back(command);
    }
    return found;
}

TEST_F(UserDocs, EveryCommandLineOfTheGuideRunsInAShell) {
    const std::vector<std::string> lines =
        commandLines(readFile(kSource + "/docs/guide.md"), "build/bin/fennrake-host ");
    ASSERT_GT(lines.size(), 20u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // 3 and 4 are the examples of the module's messages; 2 (bad input) is also what bash
        // gives for a line it cannot read.
        const int status = shell(line);
        EXPECT_TRUE(status == 0 || status == 3 || status == 4) << status << ": " << shellErrors();
    }
}

TEST_F(UserDocs, TheReadmeBatchCommandRunsTheRunFileShownBeforeIt) {
    const std::string readme = readFile(kSource + "/README.md");
    const size_t block = readme.find("    # steps.txt\n");
    ASSERT_NE(block, std::string::npos);
    std::string steps;
    size_t at = block;
    while (at < readme.size() && readme.compare(at, 4, "    ") == 0) {
        const size_t end = readme.find('\n', at);
        steps += readme.substr(at + 4, end - at - 4) + "\n";
        at = end + 1;
    }
    writeFile(folder_ / "steps.txt", steps);
    // The batch command comes after the run file it names, not before.
    const std::vector<std::string> after =
        commandLines(readme.substr(at), "build/bin/fennrake-host batch ");
    EXPECT_TRUE(commandLines(readme.substr(0, block), "build/bin/fennrake-host batch ").empty());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(shell(after.front()), 0) << after.front() << ": " << shellErrors();
    EXPECT_TRUE(fs::exists(folder_ / "changed.json"));
}

}  // namespace
