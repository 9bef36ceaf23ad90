/*
 * Turns a run file's text into a list of steps, line by line, and throws an InputError with the
 * file and line at the first line it refuses. A line is split into words, the first word becomes
 * the command and the rest go through Options. Frame and time values stay as text, and neither the
 * command name nor the script file is checked here.
 */
#include "sim/cli/run_file.h"

#include <filesystem>

#include "sim/cli/options.h"
#include "sim/cli/text_decode.h"
#include "sim/panel/dialog_script.h"

namespace fennrake_host {

std::string stepPlace(const std::string& fileName, const RunStep& step) {
    return printableUtf8(fileName) + ": line " + std::to_string(step.line);
}

std::vector<RunStep> parseRunFile(const std::string& text, const std::string& fileName) {
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    std::vector<RunStep> steps;
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        // The last line may lack a newline: find then gives npos, which min cuts to the text's
        // size. For "a\nb" the lines end at 1 and 3, and start becomes 2, then 4, which ends the
        // loop.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank lines are skipped, so the numbers match the file as an editor shows
        // it.
        ++lineNumber;
        RunStep step;
        step.line = lineNumber;
        const std::string place = stepPlace(fileName, step);
        std::vector<sim::ScriptWord> split;
        std::string problem;
        if (!sim::splitScriptLine(line, split, problem)) {
            throw InputError(place + ": " + problem);
        }
        std::vector<std::string> words;
        for (const sim::ScriptWord& word : split) {
            words.push_back(word.text);
        }
        if (words.empty()) {
            continue;
        }
        if (words[0].rfind("--", 0) == 0) {
            throw InputError(place + ": a step begins with the command's name, not '" +
                             printableUtf8(words[0]) + "'");
        }
        step.command = words[0];
        const Options options(
            place, std::vector<std::string>(words.begin() + 1, words.end()),
            {{"select", true, true}, {"frame", true}, {"time", true}, {"dialog", true}}, false);
        // If help() is false, the second half of the condition held, so positional()[0] in the
        // message exists.
        if (options.help() || !options.positional().empty()) {
            throw InputError(place + ": unexpected '" +
                             printableUtf8(options.help() ? "--help" : options.positional()[0]) +
                             "' (a step is COMMAND [--select NAME]... [--frame N | --time S] "
                             "[--dialog SCRIPT])");
        }
        step.select = options.values("select");
        step.frame = options.value("frame");
        step.time = options.value("time");
        if (step.frame && step.time) {
            throw InputError(place + ": give either --time or --frame, not both");
        }
        if (const auto dialog = options.value("dialog")) {
            // A run file named without a folder has an empty parent path, and joining to that
            // leaves the script path as written.
            const std::filesystem::path path(*dialog);
            step.dialog = path.is_absolute() ? *dialog : (folder / path).string();
        }
        steps.push_back(std::move(step));
    }
    if (steps.empty()) {
        throw InputError(printableUtf8(fileName) + ": the run file has no steps");
    }
    return steps;
}

}  // namespace fennrake_host
