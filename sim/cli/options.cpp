#include "sim/cli/options.h"

#include <charconv>
#include <cmath>

namespace fennrake_host {

Options::Options(const std::string& subcommand, const std::vector<std::string>& arguments,
                 const std::vector<OptionSpec>& allowed)
    : subcommand_(subcommand) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            help_ = true;
            continue;
        }
        if (argument.rfind("--", 0) != 0 || argument.size() == 2) {
            positional_.push_back(argument);
            continue;
        }
        const std::string name = argument.substr(2);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : allowed) {
            if (name == candidate.name) {
                spec = &candidate;
            }
        }
        if (spec == nullptr) {
            throw InputError(subcommand + ": unknown option '" + argument + "' (see " + subcommand +
                             " --help)");
        }
        if (values_.count(name) != 0) {
            throw InputError(subcommand + ": option '" + argument + "' given twice");
        }
        if (!spec->takesValue) {
            values_[name] = "";
            continue;
        }
        if (i + 1 >= arguments.size()) {
            throw InputError(subcommand + ": option '" + argument + "' needs a value");
        }
        values_[name] = arguments[++i];
    }
}

std::optional<std::string> Options::value(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::string Options::required(const std::string& name) const {
    const auto found = value(name);
    if (!found) {
        throw InputError(subcommand_ + ": missing option --" + name + " (see " + subcommand_ +
                         " --help)");
    }
    return *found;
}

void Options::expectPositional(size_t count, const std::string& usage) const {
    if (positional_.size() != count) {
        throw InputError(subcommand_ + ": expected " + usage + " (see " + subcommand_ + " --help)");
    }
}

double parseFiniteNumber(const std::string& option, const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
        throw InputError(option + ": '" + text + "' is not a finite number");
    }
    return value;
}

int parseInteger(const std::string& option, const std::string& text, long long low,
                 long long high) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end) {
        throw InputError(option + ": '" + text + "' is not a whole number");
    }
    if (value < low || value > high) {
        throw InputError(option + ": " + text + " is outside " + std::to_string(low) + " to " +
                         std::to_string(high));
    }
    return static_cast<int>(value);
}

}  // namespace fennrake_host
