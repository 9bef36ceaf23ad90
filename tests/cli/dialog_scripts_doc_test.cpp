// Every worked example of docs/dialog-scripts.md runs as the page shows it: each ```dialog
// block is saved under the name its command line gives (the comment line that holds
// "fennrake-host run"), and that command line is run from the repository's point of view; the
// ```report block after it holds lines its report must show.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/program.h"

namespace {

using namespace cli_test;

struct Example {
    int line = 0;  // where the block starts in the page
    std::string text;
    std::vector<std::string> report;  // lines of the report block that follows, if any
};

std::vector<Example> dialogBlocks(const std::string& page) {
    std::vector<Example> blocks;
    std::istringstream in(page);
    int number = 0;
    enum { Prose, Dialog, Report, Other } inside = Prose;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (inside == Prose && line.rfind("```", 0) == 0) {
            inside = line == "```dialog" ? Dialog : line == "```report" ? Report : Other;
            if (inside == Dialog) {
                blocks.push_back({number, "", {}});
            }
        } else if (inside != Prose && line == "```") {
            inside = Prose;
        } else if (inside == Dialog) {
            blocks.back().text += line + "\n";
        } else if (inside == Report && !blocks.empty() && !line.empty()) {
            blocks.back().report.push_back(line);
        }
    }
    return blocks;
}

// The words of the command line in a comment of the block, quotes removed.
std::vector<std::string> commandLine(const std::string& block) {
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("fennrake-host run ");
        if (line.rfind("#", 0) != 0 || at == std::string::npos) {
            continue;
        }
        return splitCommandLine(line.substr(at + std::string("fennrake-host ").size()));
    }
    return {};
}

// The lines of the report's "Keys changed" section.
std::vector<std::string> keysChanged(const std::string& out) {
    std::vector<std::string> lines;
    const std::string header = "Keys changed (item, channel, time, before -> after):\n";
    const size_t at = out.find(header);
    if (at == std::string::npos) {
        return lines;
    }
    std::istringstream in(out.substr(at + header.size()));
    for (std::string line; std::getline(in, line) && line.rfind("  ", 0) == 0;) {
        lines.push_back(line);
    }
    return lines;
}

// The key lines of a report block (those that name a frame).
std::vector<std::string> keyLines(const std::vector<std::string>& report) {
    std::vector<std::string> lines;
    for (const std::string& line : report) {
        if (line.find("  frame ") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_F(FennrakeHost, EveryExampleOfTheDialogScriptPageRuns) {
    const std::vector<Example> blocks = dialogBlocks(readFile(kSource + "/docs/dialog-scripts.md"));
    ASSERT_GE(blocks.size(), 12u);  // at least one per keying mode
    std::vector<std::string> modes;
    for (const Example& block : blocks) {
        SCOPED_TRACE("docs/dialog-scripts.md line " + std::to_string(block.line));
        std::vector<std::string> arguments = commandLine(block.text);
        ASSERT_FALSE(arguments.empty()) << "no command line in the block";
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (arguments[i] == "build/bin/Fennrake.p") {
                arguments[i] = module_;
            } else if (arguments[i].rfind("examples/", 0) == 0) {
                arguments[i] = kSource + "/" + arguments[i];
            } else if (i > 0 && arguments[i - 1] == "--dialog") {
                writeFile(folder_ / arguments[i], block.text);
            }
        }
        const Result result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find(": confirmed\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Keys changed (item, channel, time, before -> after):\n  (none)"),
                  std::string::npos)
            << result.out;
        for (const std::string& line : block.report) {
            EXPECT_NE(result.out.find(line + "\n"), std::string::npos) << line << "\n"
                                                                       << result.out;
        }
        // The keys a block shows are every key its run changed, no more and no fewer.
        if (!keyLines(block.report).empty()) {
            EXPECT_EQ(keysChanged(result.out), keyLines(block.report));
        }
        const size_t mode = block.text.find("choose mode \"");
        if (mode != std::string::npos) {
            modes.push_back(block.text.substr(mode + 13, 2));
        }
    }
    // A worked example for each of the twelve keying modes.
    for (const char* mode :
         {"1:", "2:", "3:", "4:", "5:", "6:", "7:", "8:", "9:", "0:", "-:", "^:"}) {
        EXPECT_NE(std::find(modes.begin(), modes.end(), mode), modes.end()) << mode;
    }
}

}  // namespace
