// The input files of fennrake-host: the module, scenes and dialog scripts. Every problem is an
// InputError (exit status 2) naming the file and the place.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/host.h"
#include "sim/panel.h"
#include "sim/scene.h"

namespace fennrake_host {

// Loads a module file. A bare file name ("Fennrake.p") is looked for in the current folder
// first, as a user who typed it there means.
std::unique_ptr<sim::Module> loadModule(const std::string& path);
sim::Scene loadScene(const std::string& path);
std::string readTextFile(const std::string& path, const char* what);
sim::DialogScript loadScript(const std::string& path);

// An InputError unless at most one of the inputs (option, path) is "-": standard input can
// be read once. `where` prefixes the error ("batch: ").
void requireOneStandardInput(const std::vector<std::pair<std::string, std::string>>& inputs,
                             const std::string& where);

// The server names of a module, comma-separated, for an error.
std::string serverNames(const sim::Module& module);
// An InputError (its text after `where`) unless the module offers the command.
void requireCommand(const sim::Module& module, const std::string& command,
                    const std::string& where);

}  // namespace fennrake_host
