// The dialog-script language and its parser (DialogScript::parse). docs/dialog-scripts.md
// describes it for users, with a worked example for each keying mode.
//
// A script is plain text, one step per line. Blank lines are skipped; '#' starts a comment that
// runs to the end of the line (a '#' inside typed text is kept only when the line is a `type`
// step whose text is written between double quotes). Words are separated by spaces or tabs.
// Steps, in the order they are applied during the modal run:
//
//   type FIELD TEXT        Types TEXT into an edit field ("Frame", "-", "Shift", "T", "C",
//                          "B"), then calls its event function. TEXT is the rest of the line
//                          (trimmed); write it between double quotes to keep spaces or '#':
//                          type Frame 10        type T "0.5"        type Shift ""
//   value SLOT NUMBER      Sets the value field of a channel slot (X Y Z H P B SX SY SZ) to
//                          NUMBER (rotations in degrees, as the field shows them), then calls
//                          its event function:          value H 90
//   click BUTTON           Clicks a button by its label: c C p P o t.      click c
//   group A|R GROUP        Clicks the group "A" or "R" button of position, rotation or scale
//                          (also pos, rot, scl):        group R rotation
//   toggle A|R SLOT        Flips the slot's "A" (target) or "R" (reverse) toggle:  toggle A H
//   set A|R SLOT|GROUP on|off
//                          Sets the slot's toggle (or each of the group's three) to a state,
//                          clicking it only where it differs:   set A H on   set R rot off
//   choose POPUP ENTRY     Chooses a popup entry. POPUP is mode, item, Curve or Suffix (case
//                          does not matter). ENTRY is the entry's whole label, or the start of
//                          exactly one label, or [N] for the entry at 0-based index N; a text
//                          that fits two entries is an error naming both:
//                          choose mode 6   (the label starting "6": "6: Add Value")
//                          choose mode [3] (index 3: "4: Copy Pair")
//                          choose item [1] choose Curve Linear   choose Suffix "str L:R"
//   check BOX on|off       Sets a check box: s (the one whose label ends in "(s)") or r:
//                          check s on
//   key KEY [+modifier]    Presses a key: a single character (key 1, key R, key ^), a code in
//                          hex (key 0x1010) or decimal with two or more digits (key 13), or a
//                          name: space, tab, enter, escape, ctrl+q, ctrl+w, ctrl+e. With
//                          +modifier the panel reports modifier bit value 2 during the key.
//   menu X Y ENTRY|none [event CODE]
//                          Presses the menu mouse button at panel pixel X,Y (event code 224
//                          unless given) and chooses the 0-based ENTRY of the menu that opens,
//                          or dismisses it with none:   menu 170 120 0      menu 10 10 none
//   confirm                Ends the modal run as confirmed (the panel's OK).
//   cancel                 Ends the modal run as cancelled.
//
// A script is carried out strictly (sim/panel/dialog_runner.cpp): a step aimed at a control
// that is missing or ghosted at that moment, a popup entry or menu entry that is not there, a
// step after the dialog has closed, and a script that ends with the dialog still open are
// errors (PanelHost::scriptError); the run then ends as cancelled. Keys always reach the key
// function.
#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

#include "sim/panel/ascii_text.h"
#include "sim/panel/dialog_script.h"

namespace sim {
namespace {

bool parseInteger(const std::string& text, int32_t& out) {
    if (text.empty()) {
        return false;
    }
    int base = 10;
    size_t start = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        start = 1;
    }
    if (text.size() > start + 2 && text[start] == '0' &&
        (text[start + 1] == 'x' || text[start + 1] == 'X')) {
        base = 16;
        start += 2;
    }
    if (start >= text.size()) {
        return false;
    }
    int64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        value = value * base + digit;
        if (value > INT32_MAX) {
            return false;
        }
    }
    out = static_cast<int32_t>(negative ? -value : value);
    return true;
}

// A finite decimal number, read the same in every locale.
bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) {
        return false;
    }
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    if (in.fail() || !in.eof() || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

int slotByName(const std::string& name) {
    static const char* const kSlots[] = {"x", "y", "z", "h", "p", "b", "sx", "sy", "sz"};
    const std::string key = asciiLower(name);
    for (int s = 0; s < 9; ++s) {
        if (key == kSlots[s]) {
            return s;
        }
    }
    return -1;
}

int groupByName(const std::string& name) {
    const std::string key = asciiLower(name);
    if (key == "position" || key == "pos" || key == "0")
        return 0;
    if (key == "rotation" || key == "rot" || key == "1")
        return 1;
    if (key == "scale" || key == "scl" || key == "2")
        return 2;
    return -1;
}

bool isEditField(const std::string& name) {
    return name == "Frame" || name == "-" || name == "Shift" || name == "T" || name == "C" ||
           name == "B";
}

bool isButton(const std::string& name) {
    return name == "c" || name == "C" || name == "p" || name == "P" || name == "o" || name == "t";
}

bool parseKey(const std::string& text, int32_t& key) {
    const std::string name = asciiLower(text);
    if (name == "space")
        return key = 32, true;
    if (name == "tab")
        return key = 9, true;
    if (name == "enter" || name == "return")
        return key = 13, true;
    if (name == "escape" || name == "esc")
        return key = 27, true;
    if (name == "ctrl+q")
        return key = 17, true;
    if (name == "ctrl+w")
        return key = 23, true;
    if (name == "ctrl+e")
        return key = 5, true;
    if (text.size() == 1) {
        key = static_cast<unsigned char>(text[0]);
        return true;
    }
    return parseInteger(text, key) && key >= 0;
}

std::string joinFrom(const std::vector<ScriptWord>& tokens, size_t first) {
    std::string text;
    for (size_t i = first; i < tokens.size(); ++i) {
        if (i > first) {
            text += ' ';
        }
        text += tokens[i].text;
    }
    return text;
}

// Parses the words of one line into a step; false with a message when they do not make one.
bool parseStep(const std::vector<ScriptWord>& tokens, DialogStep& step, std::string& problem) {
    const std::string verb = asciiLower(tokens[0].text);
    const size_t n = tokens.size();
    auto need = [&](size_t count, const char* usage) {
        if (n < count) {
            problem = std::string("expected '") + usage + "'";
            return false;
        }
        return true;
    };
    auto noMore = [&](size_t count, const char* usage) {
        if (n > count) {
            problem = std::string("unexpected '") + tokens[count].text + "' after '" + usage + "'";
            return false;
        }
        return true;
    };
    if (verb == "confirm" || verb == "cancel") {
        step = verb == "confirm" ? DialogStep::confirm() : DialogStep::cancel();
        return noMore(1, verb.c_str());
    }
    if (verb == "type") {
        if (!need(2, "type FIELD TEXT"))
            return false;
        std::string field = tokens[1].text;
        if (asciiLower(field) == "frame")
            field = "Frame";
        if (asciiLower(field) == "shift")
            field = "Shift";
        if (!isEditField(field)) {
            problem = "unknown control '" + tokens[1].text + "'";
            return false;
        }
        step = DialogStep::type(field, joinFrom(tokens, 2));
        return true;
    }
    if (verb == "value") {
        if (!need(3, "value SLOT NUMBER"))
            return false;
        const int slot = slotByName(tokens[1].text);
        if (slot < 0) {
            problem = "unknown control '" + tokens[1].text + "'";
            return false;
        }
        double number = 0.0;
        if (!parseNumber(tokens[2].text, number)) {
            problem = "not a finite number: '" + tokens[2].text + "'";
            return false;
        }
        step = DialogStep::value(slot, number);
        return noMore(3, "value SLOT NUMBER");
    }
    if (verb == "click") {
        if (!need(2, "click BUTTON"))
            return false;
        if (!isButton(tokens[1].text)) {
            problem = "unknown control '" + tokens[1].text + "'";
            return false;
        }
        step = DialogStep::click(tokens[1].text);
        return noMore(2, "click BUTTON");
    }
    if (verb == "group" || verb == "toggle") {
        const char* usage = verb == "group" ? "group A|R GROUP" : "toggle A|R SLOT";
        if (!need(3, usage))
            return false;
        const std::string which = tokens[1].text;
        if (which != "A" && which != "R") {
            problem = "unknown control '" + which + "' (A or R)";
            return false;
        }
        const int index =
            verb == "group" ? groupByName(tokens[2].text) : slotByName(tokens[2].text);
        if (index < 0) {
            problem = std::string("unknown ") + (verb == "group" ? "group" : "slot") + " '" +
                      tokens[2].text + "'";
            return false;
        }
        step = verb == "group" ? DialogStep::group(which[0], index)
                               : DialogStep::toggle(which[0], index);
        return noMore(3, usage);
    }
    if (verb == "set") {
        const char* usage = "set A|R SLOT|GROUP on|off";
        if (!need(4, usage))
            return false;
        const std::string which = tokens[1].text;
        if (which != "A" && which != "R") {
            problem = "unknown control '" + which + "' (A or R)";
            return false;
        }
        const int slot = slotByName(tokens[2].text);
        const int group = slot < 0 ? groupByName(tokens[2].text) : -1;
        if ((slot < 0 && group < 0) ||
            (group >= 0 && tokens[2].text[0] >= '0' && tokens[2].text[0] <= '9')) {
            problem = "unknown slot or group '" + tokens[2].text + "'";
            return false;
        }
        const std::string state = asciiLower(tokens[3].text);
        if (state != "on" && state != "off") {
            problem = "expected on or off, not '" + tokens[3].text + "'";
            return false;
        }
        step = slot >= 0 ? DialogStep::set(which[0], slot, state == "on")
                         : DialogStep::setGroup(which[0], group, state == "on");
        return noMore(4, usage);
    }
    if (verb == "choose") {
        if (!need(3, "choose POPUP ENTRY"))
            return false;
        const std::string popup = asciiLower(tokens[1].text);
        if (popup != "mode" && popup != "item" && popup != "curve" && popup != "suffix") {
            problem = "unknown control '" + tokens[1].text + "'";
            return false;
        }
        const std::string name = popup == "curve" ? "Curve" : popup == "suffix" ? "Suffix" : popup;
        // An entry is its label (or the unique start of it); an index is written [N], which no
        // plain number can be mistaken for ('#' would start a comment).
        int32_t index = -1;
        const std::string entry = joinFrom(tokens, 2);
        const bool numbered = !tokens[2].quoted && n == 3 && entry.size() > 2 &&
                              entry.front() == '[' && entry.back() == ']' &&
                              entry.find_first_not_of("0123456789", 1) == entry.size() - 1;
        if (numbered) {
            if (!parseInteger(entry.substr(1, entry.size() - 2), index)) {
                problem = "entry index too large: '" + entry + "'";
                return false;
            }
            step = DialogStep::choose(name, index);
        } else {
            step = DialogStep::chooseLabel(name, entry);
        }
        return true;
    }
    if (verb == "check") {
        if (!need(3, "check BOX on|off"))
            return false;
        std::string box = asciiLower(tokens[1].text);
        if (box == "includeself")
            box = "s";
        if (box == "applylimits")
            box = "r";
        if (box != "s" && box != "r") {
            problem = "unknown control '" + tokens[1].text + "'";
            return false;
        }
        const std::string state = asciiLower(tokens[2].text);
        if (state != "on" && state != "off") {
            problem = "expected on or off, not '" + tokens[2].text + "'";
            return false;
        }
        step = DialogStep::check(box[0], state == "on");
        return noMore(3, "check BOX on|off");
    }
    if (verb == "key") {
        if (!need(2, "key KEY [+modifier]"))
            return false;
        int32_t key = 0;
        if (!parseKey(tokens[1].text, key)) {
            problem = "unknown key '" + tokens[1].text + "'";
            return false;
        }
        bool modifier = false;
        if (n >= 3) {
            if (asciiLower(tokens[2].text) != "+modifier") {
                problem = "unexpected '" + tokens[2].text + "' (only +modifier may follow)";
                return false;
            }
            modifier = true;
        }
        step = DialogStep::pressKey(key, modifier);
        return noMore(3, "key KEY [+modifier]");
    }
    if (verb == "menu") {
        const char* usage = "menu X Y ENTRY|none [event CODE]";
        if (!need(4, usage))
            return false;
        int32_t x = 0, y = 0, entry = -1, event = FENNRAKE_MOUSE_MENU_EVENT;
        if (!parseInteger(tokens[1].text, x) || !parseInteger(tokens[2].text, y)) {
            problem = "menu position must be two integers";
            return false;
        }
        if (asciiLower(tokens[3].text) != "none" &&
            (!parseInteger(tokens[3].text, entry) || entry < 0)) {
            problem = "menu entry must be an index from 0 or none, not '" + tokens[3].text + "'";
            return false;
        }
        if (n > 4) {
            if (n != 6 || asciiLower(tokens[4].text) != "event" ||
                !parseInteger(tokens[5].text, event)) {
                problem = std::string("expected '") + usage + "'";
                return false;
            }
        }
        step = DialogStep::menu(x, y, entry, event);
        return true;
    }
    problem = "unknown step '" + tokens[0].text + "'";
    return false;
}

}  // namespace

bool splitScriptLine(const std::string& line, std::vector<ScriptWord>& tokens,
                     std::string& problem) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') {
            break;
        }
        ScriptWord token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    token.text += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    token.text += line[i++];
                }
            }
            if (!closed) {
                problem = "unclosed quote";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '#') {
                token.text += line[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

std::optional<DialogScript> DialogScript::parse(const std::string& text, std::string* error) {
    DialogScript script;
    int lineNumber = 0;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        ++lineNumber;
        start = end + 1;
        std::vector<ScriptWord> tokens;
        std::string problem;
        DialogStep step;
        if (!splitScriptLine(line, tokens, problem) ||
            (!tokens.empty() && !parseStep(tokens, step, problem))) {
            if (error != nullptr) {
                *error = "line " + std::to_string(lineNumber) + ": " + problem;
            }
            return std::nullopt;
        }
        if (!tokens.empty()) {
            step.line = lineNumber;
            script.steps.push_back(std::move(step));
        }
        if (end == text.size()) {
            break;
        }
    }
    return script;
}

}  // namespace sim
