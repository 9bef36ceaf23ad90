// Run files of `fennrake-host batch`: several commands applied to one scene in order.
//
// One step per line: the command's name, then the options of `run` that belong to one command:
//   COMMAND [--select NAME]... [--frame N | --time SECONDS] [--dialog SCRIPT]
// Words are separated by spaces or tabs; a word in double quotes may hold spaces and '#'
// (\" and \\ inside it stand for " and \). '#' outside quotes starts a comment that runs to the
// end of the line; blank lines are skipped. A relative SCRIPT path is read from the run file's
// folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fennrake_host {

struct RunStep {
    int line = 0;  // 1-based line in the run file
    std::string command;
    std::vector<std::string> select;  // the --select values, in order
    std::optional<std::string> frame;
    std::optional<std::string> time;
    std::optional<std::string> dialog;  // resolved against the run file's folder
};

// Parses a run file's text. Throws InputError "FILE: line N: reason" for a bad line, and for a
// file without steps.
std::vector<RunStep> parseRunFile(const std::string& text, const std::string& fileName);

// "FILE: line N", the place of a step in errors and reports.
std::string stepPlace(const std::string& fileName, const RunStep& step);

}  // namespace fennrake_host
