// The built-in tour: the example rig run through every command of the module.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace fennrake_host {

// `fennrake-host demo [--module PATH] [--plot PATH]`. Returns the exit status.
int demoCommand(const std::vector<std::string>& arguments, std::ostream& out);

// The text of a built-in example file by its path below the repository (e.g.
// "examples/rig.json"); null when there is none.
const char* exampleText(const std::string& path);

}  // namespace fennrake_host
