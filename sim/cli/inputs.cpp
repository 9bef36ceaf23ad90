#include "sim/cli/inputs.h"

#include <filesystem>

#include "sim/cli/options.h"
#include "sim/cli/progress.h"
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
        file = (std::filesystem::path(".") / path).string();
    }
    std::unique_ptr<sim::Module> module = sim::Module::load(file, &error);
    if (!module || module->descriptor() == nullptr) {
        throw InputError(path + ": cannot load the module" + (error.empty() ? "" : ": " + error));
    }
    return module;
}

sim::Scene loadScene(const std::string& path) {
    sim::Scene scene;
    std::string error;
    TerminalProgress progress("reading " + path);
    if (!sim::loadSceneFile(path, scene, &error, &progress)) {
        throw InputError(error);
    }
    return scene;
}

std::string readTextFile(const std::string& path, const char* what) {
    // The bound and the refusals of scene files (a folder, a larger file, an endless device).
    std::string text;
    std::string error;
    if (!sim::readTextFile(path, sim::scene_rules::kMaxFileBytes, text, &error)) {
        // "PATH: cannot read the file: REASON" names what the file was meant to be.
        const std::string file = "cannot read the file";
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

std::vector<ItemId> resolveSelection(const sim::Scene& scene,
                                     const std::vector<std::string>& values,
                                     const std::string& where) {
    std::vector<ItemId> selection;
    // One index of the names for the whole list, so that a long selection is found in linear
    // time rather than by a walk over the items per name.
    const sim::scene_rules::NameIndex names(scene);
    auto add = [&](const std::string& name) {
        if (name.empty()) {
            throw InputError(where + "--select: an empty item name");
        }
        std::string error;
        const sim::Item* item = names.resolve(name, &error);
        if (item == nullptr) {
            throw InputError(where + "--select: " + error);
        }
        selection.push_back(item->id);
    };
    for (const std::string& value : values) {
        std::string ignored;
        if (value.find(',') == std::string::npos || names.resolve(value, &ignored) != nullptr) {
            add(value);
            continue;
        }
        size_t start = 0;
        while (true) {
            const size_t comma = value.find(',', start);
            add(value.substr(start, comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    return selection;
}

std::string serverNames(const sim::Module& module) {
    std::string names;
    for (const ServerRecord* server = module.descriptor()->servers;
         server != nullptr && server->serverName != nullptr; ++server) {
        names += (names.empty() ? "" : ", ") + printableUtf8(server->serverName);
    }
    return names;
}

void requireCommand(const sim::Module& module, const std::string& command,
                    const std::string& where) {
    if (module.server(command) == nullptr) {
        throw InputError(where + "unknown command '" + printableUtf8(command) +
                         "'; the module offers: " + serverNames(module));
    }
}

}  // namespace fennrake_host
