/*
 * Turns the paths given on a command line into loaded modules, scenes and dialog scripts, and
 * reports each failure it detects as an InputError. A path of - goes to one shared reader of
 * standard input, whose static flag allows a single read per process, whether a scene or a text
 * file asks for it. Dialog scripts are read as text first and parsed after. The checks on standard
 * input and on command names read no file, so a caller can refuse a bad request before work
 * starts.
 */
#include "sim/cli/inputs.h"

#include <cstdio>
#include <filesystem>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "sim/cli/options.h"
#include "sim/cli/progress.h"
#include "sim/cli/suggest.h"
#include "sim/cli/text_decode.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace fennrake_host {

std::unique_ptr<sim::Module> loadModule(const std::string& path) {
    std::string error;
    std::string file = path;
    // The system's loader searches its own folders for a name without a folder in it.
    if (!path.empty() && std::filesystem::path(path).parent_path().empty() &&
        std::filesystem::exists(path)) {
        // Fennrake.p becomes ./Fennrake.p here, and the folder part keeps the loader from
        // searching elsewhere. Errors still show the path as it was typed.
        file = (std::filesystem::path(".") / path).string();
    }
    std::unique_ptr<sim::Module> module = sim::Module::load(file, &error);
    // A module without a descriptor counts as a failed load, because serverNames and
    // requireCommand follow descriptor() without checking it.
    if (!module || module->descriptor() == nullptr) {
        throw InputError(path + ": cannot load the module" + (error.empty() ? "" : ": " + error));
    }
    return module;
}

namespace {

// Standard input, read whole (at most the bound of scene files), for the one input given as -.
std::string readStandardInput(const char* what) {
    static bool taken = false;  // standard input can be read once
    if (taken) {
        throw InputError(std::string("-: standard input is given for more than one file (the ") +
                         what + " too)");
    }
    // Set before the read, so a read that fails also uses up the one chance.
    taken = true;
#if defined(_WIN32)
    // In text mode Windows would turn CR LF into LF and stop at a Ctrl-Z byte, changing the input.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::string text;
    char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        // Tested before the append, so the text stays within the bound; input of exactly that size
        // is accepted.
        if (text.size() + got > sim::scene_rules::kMaxFileBytes) {
            throw InputError(std::string("standard input: the ") + what +
                             " is larger than 1 GiB: not read");
        }
        text.append(buffer, got);
    }
    // fread returns 0 both at the end and on an error; without this test a broken read would pass
    // as a short file.
    if (std::ferror(stdin)) {
        throw InputError(std::string("standard input: cannot read the ") + what);
    }
    return text;
}

}  // namespace

sim::Scene loadScene(const std::string& path) {
    sim::Scene scene;
    std::string error;
    if (path == "-") {
        if (!sim::parseScene(readStandardInput("scene"), scene, &error)) {
            throw InputError("standard input: " + error);
        }
        return scene;
    }
    TerminalProgress progress("reading " + path);
    if (!sim::loadSceneFile(path, scene, &error, &progress)) {
        throw InputError(error);
    }
    return scene;
}

std::string readTextFile(const std::string& path, const char* what) {
    if (path == "-") {
        return readStandardInput(what);
    }
    // The bound and the refusals of scene files (a folder, a larger file, an endless device).
    std::string text;
    std::string error;
    if (!sim::readTextFile(path, sim::scene_rules::kMaxFileBytes, text, &error)) {
        // "PATH: cannot read the file: REASON" names what the file was meant to be.
        const std::string file = "cannot read the file";
        // With the kind "dialog script", "a.txt: cannot read the file: REASON" becomes "a.txt:
        // cannot read the dialog script: REASON". A message without that phrase gets the kind
        // appended in brackets instead.
        const size_t at = error.find(file);
        if (at != std::string::npos) {
            throw InputError(
                error.replace(at, file.size(), std::string("cannot read the ") + what));
        }
        throw InputError(error + " (the " + what + ")");
    }
    return text;
}

sim::DialogScript loadScript(const std::string& path) {
    std::string error;
    std::optional<sim::DialogScript> script =
        sim::DialogScript::parse(readTextFile(path, "dialog script"), &error);
    if (!script) {
        throw InputError(path + ": " + error);
    }
    return *script;
}

void requireOneStandardInput(const std::vector<std::pair<std::string, std::string>>& inputs,
                             const std::string& where) {
    std::string first;
    for (const auto& [option, path] : inputs) {
        if (path != "-") {
            continue;
        }
        // An empty first means no - has been seen yet, so the option names must not be empty. The
        // second - throws and names both options.
        if (!first.empty()) {
            throw InputError(where + first + " and " + option +
                             " both read standard input (-); only one can");
        }
        first = option;
    }
}

std::string serverNames(const sim::Module& module) {
    std::string names;
    // The array has no count: a record without a name ends it, and a null array gives an empty
    // string.
    for (const ServerRecord* server = module.descriptor()->servers;
         server != nullptr && server->serverName != nullptr; ++server) {
        names += (names.empty() ? "" : ", ") + printableUtf8(server->serverName);
    }
    return names;
}

void requireCommand(const sim::Module& module, const std::string& command,
                    const std::string& where) {
    if (module.server(command) == nullptr) {
        // The names are collected unescaped for the comparison with what the user typed;
        // serverNames escapes them for display.
        std::vector<std::string> names;
        for (const ServerRecord* server = module.descriptor()->servers;
             server != nullptr && server->serverName != nullptr; ++server) {
            names.emplace_back(server->serverName);
        }
        throw InputError(where + "unknown command '" + cutText(command) + "'" +
                         didYouMean(command, names) +
                         "; the module offers: " + serverNames(module));
    }
}

}  // namespace fennrake_host
