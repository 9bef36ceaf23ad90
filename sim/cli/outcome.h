// What a run came to, as an exit status, and the module's messages read in English.
#pragma once

#include <optional>
#include <string>

namespace fennrake_host {

// The exit statuses of fennrake-host. A run that did not do its work never exits with 0, and
// writes none of its outputs.
enum ExitStatus {
    kSuccess = 0,       // the command did its work; the outputs are written
    kRunFailed = 1,     // the activation returned a result other than 0, or misused the host
    kBadInput = 2,      // arguments, files, scene, script or output paths; nothing ran
    kRefused = 3,       // the module reported that it did not do the work (its message shown)
    kNotConfirmed = 4,  // the dialog was cancelled, or the module rejected its choices
    kWriteFailed = 5,   // an output could not be written; every output is left as it was
};
// `diff` exits as diff(1) does: 0 the same, 1 different, 2 trouble.
inline constexpr int kDifferent = 1;

// The meaning of an exit status, for --help and reports: "the module refused".
const char* exitStatusMeaning(int status);

// What the batch runner knows of one module message (decoded to UTF-8).
struct MessageMeaning {
    std::string gloss;  // English: "two or more items must be selected"
    int status;         // the exit status a run that shows it gets (kSuccess: none)
};

// The meaning of a message the module shows, by its decoded text (and second text), or
// nullopt for a text the table does not know.
std::optional<MessageMeaning> messageMeaning(const std::string& text,
                                             const std::optional<std::string>& second);

}  // namespace fennrake_host
