#include "sim/cli/outputs.h"

#include <filesystem>

#include "sim/cli/options.h"

namespace fennrake_host {

namespace {

namespace fs = std::filesystem;

// Whether two paths name one file (existing or not).
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code code;
    if (fs::exists(a, code) && fs::exists(b, code)) {
        return fs::equivalent(a, b, code);
    }
    return fs::weakly_canonical(a, code) == fs::weakly_canonical(b, code);
}

}  // namespace

void Outputs::plan(const std::string& option, const std::string& path) {
    sim::OutputPath output;
    std::string error;
    if (!sim::checkOutputPath(path, output, &error)) {
        throw InputError(option + ": " + error);
    }
    for (const auto& [other, earlier] : planned_) {
        if (output.standardOutput && earlier.standardOutput) {
            throw InputError(option + " and " + other + " both write to standard output (-)");
        }
        if (!output.standardOutput && !earlier.standardOutput &&
            sameFile(output.target, earlier.target)) {
            throw InputError(option + " and " + other + " name the same file: " + path);
        }
    }
    order_.push_back(option);
    planned_[option] = output;
}

void Outputs::protect(const std::string& option, const std::string& path,
                      const std::string& mayReplace) {
    for (const auto& [name, output] : planned_) {
        if (name != mayReplace && !output.standardOutput && sameFile(output.target, path)) {
            throw InputError(name + " would write over the " + option + " file " + path);
        }
    }
}

bool Outputs::toStandardOutput() const {
    for (const auto& [name, output] : planned_) {
        if (output.standardOutput) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> Outputs::write(const std::map<std::string, OutputBytes>& bytes) {
    std::vector<sim::StagedOutput> staged;
    staged.reserve(order_.size());
    std::string error;
    std::vector<std::string> options;
    for (const std::string& option : order_) {
        const auto given = bytes.find(option);
        if (given == bytes.end()) {
            continue;
        }
        options.push_back(option);
        staged.emplace_back();
        if (!given->second.stage(staged.back(), planned_.at(option), &error)) {
            throw WriteError(option + ": " + error);  // the staged ones go with `staged`
        }
    }
    std::vector<std::string> written;
    for (size_t i = 0; i < options.size(); ++i) {
        if (!staged[i].commit(&error)) {
            throw WriteError(options[i] + ": " + error);
        }
        written.push_back(planned_.at(options[i]).given);
    }
    return written;
}

}  // namespace fennrake_host
