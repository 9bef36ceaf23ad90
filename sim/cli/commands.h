// The subcommands of fennrake-host. Each returns the exit status (sim/cli/outcome.h) and
// throws InputError for bad input.
#pragma once

#include <string>
#include <vector>

namespace fennrake_host {

int listCommand(const std::vector<std::string>& arguments);
int runCommand(const std::vector<std::string>& arguments);
int batchCommand(const std::vector<std::string>& arguments);
int checkCommand(const std::vector<std::string>& arguments);
int diffCommand(const std::vector<std::string>& arguments);
int plotCommand(const std::vector<std::string>& arguments);
int serveCommand(const std::vector<std::string>& arguments);    // serve_command.cpp
int convertCommand(const std::vector<std::string>& arguments);  // convert_command.cpp
int itemsCommand(const std::vector<std::string>& arguments);    // items_command.cpp

// How a command reports: plain text (the default) or JSON, or nothing with --quiet.
struct ReportStyle {
    bool json = false;
    bool quiet = false;
};
// Reads --report FORMAT and --quiet.
ReportStyle reportStyle(const class Options& options, const std::string& subcommand);

}  // namespace fennrake_host
