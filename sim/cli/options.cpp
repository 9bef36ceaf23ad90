/*
 * Parses the words after a subcommand in one pass, in the Options constructor, and answers lookups
 * on the result afterwards. A word ends up in positional_, sets help_, or, once matched to an
 * OptionSpec, goes into values_ under its long name. The first bad word throws InputError, so a
 * constructed Options holds known options only. The number of positional words and the presence of
 * a needed option are checked later, when expectPositional and required are called. The two parse
 * functions turn the text of a value into a checked number.
 */
#include "sim/cli/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "sim/cli/suggest.h"
#include "sim/cli/text_decode.h"

namespace fennrake_host {

Options::Options(const std::string& subcommand, const std::vector<std::string>& arguments,
                 const std::vector<OptionSpec>& allowed, bool helpHint)
    : subcommand_(subcommand), helpHint_(helpHint) {
    // The short forms users expect, where the subcommand has the long one.
    static const struct {
        const char* shortForm;
        const char* name;
    } kShortForms[] = {{"-o", "out"}, {"-q", "quiet"}};
    // Added by hand because the parser takes help without an OptionSpec; didYouMean can then offer
    // it too.
    std::vector<std::string> known = {"help"};
    for (const OptionSpec& candidate : allowed) {
        known.emplace_back(candidate.name);
    }
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // A copy, because a short form is rewritten to its long form below and then parsed like
        // any other.
        std::string argument = arguments[i];
        // "-" alone is a file: standard input or output.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positional_.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h") {
            help_ = true;
            continue;
        }
        // The whole word has to equal a short form: "-ofile" and "-qo" match none and are refused,
        // and so is "-q" when the subcommand has no quiet option.
        if (argument[1] != '-') {
            std::string longForm;
            for (const auto& form : kShortForms) {
                if (argument == form.shortForm &&
                    std::find(known.begin(), known.end(), form.name) != known.end()) {
                    longForm = std::string("--") + form.name;
                }
            }
            if (longForm.empty()) {
                const std::string suggestion =
                    argument == "-v"
                        ? std::string(" (did you mean '--version'? it goes before the command)")
                        : didYouMean(argument.substr(1), known, "--");
                throw InputError(
                    hint(subcommand + ": unknown option '" + cutText(argument) + "'" + suggestion));
            }
            argument = longForm;
        }
        // The first '=' splits the word: "--out=a=b" has it at index 5, so the name is the 3
        // characters "out" and the value is "a=b".
        const size_t equals = argument.find('=');
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const std::string shown = "--" + name;
        // Parsing goes on after help, so a bad word later on still throws.
        if (name == "help") {
            help_ = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : allowed) {
            if (name == candidate.name) {
                spec = &candidate;
            }
        }
        if (spec == nullptr) {
            throw InputError(hint(subcommand + ": unknown option '" + cutText(shown) + "'" +
                                  didYouMean(name, known, "--")));
        }
        // Names are in long form by now, so "-o a --out b" counts as given twice.
        if (values_.count(name) != 0 && !spec->repeatable) {
            throw InputError(subcommand + ": option '" + shown + "' given twice");
        }
        std::string value;
        if (!spec->takesValue) {
            if (equals != std::string::npos) {
                throw InputError(subcommand + ": option '" + shown + "' takes no value");
            }
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next word is taken whatever it looks like, so a negative number such as "-5" can
            // be a value; ++i keeps it from being parsed again.
            value = arguments[++i];
        } else {
            throw InputError(subcommand + ": option '" + shown + "' needs a value");
        }
        // An option without a value stores an empty string, which is what lets flag() find it.
        values_[name].push_back(value);
    }
}

std::string Options::hint(const std::string& text) const {
    return helpHint_ ? text + " (see fennrake-host " + subcommand_ + " --help)" : text;
}

// back() needs no check: an entry of values_ is made only together with its first value.
std::optional<std::string> Options::value(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second.back());
}

std::vector<std::string> Options::values(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

// Only absence is an error here: "--out=" counts as given and returns an empty string.
std::string Options::required(const std::string& name) const {
    const auto found = value(name);
    if (!found) {
        throw InputError(hint(subcommand_ + ": missing option --" + name));
    }
    return *found;
}

// With too many words, positional_[count] is the first one in excess, so that is the one the
// message shows.
void Options::expectPositional(size_t count, const std::string& usage) const {
    if (positional_.size() > count) {
        throw InputError(hint(subcommand_ + ": unexpected '" + cutText(positional_[count]) +
                              "' (expected " + usage + ", then options)"));
    }
    if (positional_.size() < count) {
        throw InputError(hint(subcommand_ + ": expected " + usage));
    }
}

// from_chars skips no spaces and takes no leading '+', and the end check refuses trailing text
// such as "1.5x". It does read "inf" and "nan", hence the isfinite test.
double parseFiniteNumber(const std::string& option, const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
        throw InputError(option + ": '" + cutText(text) + "' is not a finite number");
    }
    return value;
}

// Both bounds are inclusive and have to fit in an int, since the result is cast to one after the
// range check. Text too large for a long long is reported as not a whole number.
int parseInteger(const std::string& option, const std::string& text, long long low,
                 long long high) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end) {
        throw InputError(option + ": '" + cutText(text) + "' is not a whole number");
    }
    if (value < low || value > high) {
        throw InputError(option + ": " + cutText(text) + " is outside " + std::to_string(low) +
                         " to " + std::to_string(high));
    }
    return static_cast<int>(value);
}

}  // namespace fennrake_host
