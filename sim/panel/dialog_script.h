// Dialog scripts: the steps that drive a panel's modal run in place of a user, and the script
// text they are written in. The language is described for users in docs/dialog-scripts.md and
// in short with its parser (sim/panel/dialog_script_parser.cpp); scripts are written back as
// text by sim/panel/dialog_script_printer.cpp; the steps are applied by the dialog runner
// (sim/panel/dialog_runner.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/host_contract.h"

namespace sim {

// Which control a step addresses. Resolved against the panel when the step is applied.
struct ControlAddress {
    enum class Kind {
        None,      // steps without a control (key, menu, confirm, cancel)
        Edit,      // "EditControl" by label
        Value,     // the index-th "FloatControl" (channel slot 0 to 8)
        Button,    // "ButtonControl" by label (c C p P o t)
        Group,     // the index-th "ButtonControl" labelled name ("A" or "R"), group 0 to 2
        Toggle,    // the index-th "BoolButtonControl" labelled name ("A" or "R"), slot 0 to 8
        Popup,     // "PopupControl": by label (Curve, Suffix), or unlabelled index 0 (mode) / 1
        CheckBox,  // "BoolControl" whose label ends with "(name)"
    };
    Kind kind = Kind::None;
    std::string name;
    int32_t index = 0;

    bool operator==(const ControlAddress&) const = default;
};

struct DialogStep {
    enum class Kind {
        Type,
        Value,
        Click,
        Group,
        Toggle,
        Set,  // a toggle (or the three of a group) set on or off, clicked only where it differs
        Choose,
        Check,
        Key,
        Menu,
        Confirm,
        Cancel
    };
    Kind kind = Kind::Confirm;
    ControlAddress control;
    std::string text;       // Type: the text; Choose: the entry label (when not an index)
    double number = 0.0;    // Value
    int32_t index = -1;     // Choose: 0-based index (-1: by text); Menu: the entry, -1 none
    bool on = false;        // Check, Set
    int32_t key = 0;        // Key: the key code
    bool modifier = false;  // Key: modifier bit value 2 reported during the key
    int32_t x = 0, y = 0;   // Menu: pointer position in panel pixels
    int32_t event = FENNRAKE_MOUSE_MENU_EVENT;  // Menu: mouse event code
    int line = 0;  // 1-based line of the script (0 for steps built in code)

    bool operator==(const DialogStep&) const = default;

    // Convenience builders for tests.
    static DialogStep type(const std::string& field, const std::string& text);
    static DialogStep value(int slot, double number);
    static DialogStep click(const std::string& button);
    static DialogStep group(char which, int group);  // which: 'A' or 'R'
    static DialogStep toggle(char which, int slot);  // which: 'A' or 'R'
    static DialogStep set(char which, int slot, bool on);
    static DialogStep setGroup(char which, int group, bool on);
    static DialogStep choose(const std::string& popup, int32_t index);
    static DialogStep chooseLabel(const std::string& popup, const std::string& label);
    static DialogStep check(char box, bool on);  // box: 's' or 'r'
    static DialogStep pressKey(int32_t key, bool modifier = false);
    static DialogStep menu(int32_t x, int32_t y, int32_t entry,
                           int32_t event = FENNRAKE_MOUSE_MENU_EVENT);
    static DialogStep confirm();
    static DialogStep cancel();
};

class DialogScript {
  public:
    // Parses a script; on a bad line gives nullopt and, when error is given, a message such as
    // "line 3: unknown control 'Fram'".
    static std::optional<DialogScript> parse(const std::string& text, std::string* error);
    // The script as text, one step a line, that parses back to the same steps (their lines
    // numbered afresh).
    std::string format() const;

    std::vector<DialogStep> steps;
};

// A line of a script (or of fennrake-host's run files) split into words: separated by spaces
// or tabs, '#' outside quotes ends the line, a word in double quotes may hold spaces and '#'
// (\" and \\ inside it stand for " and \). False, with the reason, when a quote is left open.
struct ScriptWord {
    std::string text;
    bool quoted = false;
};
bool splitScriptLine(const std::string& line, std::vector<ScriptWord>& words, std::string& problem);

// The address of a popup by the name scripts use: mode, item, Curve, Suffix.
ControlAddress popupAddress(const std::string& name);

}  // namespace sim
