// Command-line arguments of one subcommand: positional words and options, written --name VALUE
// or --name=VALUE; "--" ends the options (every word after it is positional).
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fennrake_host {

// Bad input of any kind: a one-line message, exit status 2, nothing written.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    const char* name;  // without the leading "--"
    bool takesValue;
    bool repeatable = false;  // may be given more than once; values() keeps them in order
};

class Options {
  public:
    // Throws InputError for an unknown option, a missing value, a value given to an option
    // that takes none, or an option given twice that is not repeatable.
    // "--help" / "-h" is accepted everywhere and sets help().
    // Errors begin with `subcommand`; they point to "SUBCOMMAND --help" unless `helpHint` is
    // false (options read from a file rather than the command line).
    Options(const std::string& subcommand, const std::vector<std::string>& arguments,
            const std::vector<OptionSpec>& allowed, bool helpHint = true);

    bool help() const { return help_; }
    const std::vector<std::string>& positional() const { return positional_; }
    // The option's value (the last one of a repeatable option); nullopt when not given.
    std::optional<std::string> value(const std::string& name) const;
    // Every value of the option in the order given.
    std::vector<std::string> values(const std::string& name) const;
    bool flag(const std::string& name) const { return values_.count(name) != 0; }
    std::string required(const std::string& name) const;
    // Exactly `count` positional words, or an InputError naming `usage`.
    void expectPositional(size_t count, const std::string& usage) const;

  private:
    std::string hint(const std::string& text) const;

    std::string subcommand_;
    bool helpHint_ = true;
    bool help_ = false;
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> values_;
};

// Strict number parsing of option values: the whole text must be the number.
double parseFiniteNumber(const std::string& option, const std::string& text);
int parseInteger(const std::string& option, const std::string& text, long long low, long long high);

}  // namespace fennrake_host
