/*
 * Checks parsed steps in file order and returns each with its place and loaded script. The first
 * failure throws and no list is returned, so a caller that waits for the result starts no step of
 * a file with a bad one.
 */
#include "sim/cli/run_steps.h"

#include "sim/cli/inputs.h"
#include "sim/cli/options.h"
#include "sim/cli/text_decode.h"

namespace fennrake_host {

std::vector<CheckedStep> checkRunSteps(
    const sim::Module& module, const std::string& stepsPath, std::vector<RunStep> steps,
    const std::function<void(const CheckedStep&)>& checkStep,
    const std::function<void(const std::string& scriptPath)>& readingScript) {
    std::vector<CheckedStep> checked;
    for (RunStep& step : steps) {
        // The step is moved out of the input list, so everything below must read next.step, not
        // step.
        CheckedStep next{std::move(step), "", std::nullopt};
        next.place = stepPlace(stepsPath, next.step);
        requireCommand(module, next.step.command, next.place + ": ");
        if (next.step.dialog && next.step.command != "Tallimorph") {
            throw InputError(next.place + ": --dialog drives the Tallimorph dialog; " +
                             printableUtf8(next.step.command) + " has none");
        }
        if (checkStep) {
            checkStep(next);
        }
        if (next.step.dialog) {
            if (readingScript) {
                readingScript(*next.step.dialog);
            }
            try {
                next.script = loadScript(*next.step.dialog);
            } catch (const InputError& error) {
                // loadScript is given only the path, so the step's place is added to its message
                // here.
                throw InputError(next.place + ": " + error.what());
            }
        }
        checked.push_back(std::move(next));
    }
    return checked;
}

}  // namespace fennrake_host
