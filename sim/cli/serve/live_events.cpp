/*
 * Translates between the live page's JSON and the dialog's script language. scriptEvent turns an
 * event into a script line, going through controlLine and scriptName when it concerns a control,
 * then parses the line, checks that it reaches the intended control and has stepLine print the
 * text to record. In the other direction, panelJson and menuJson describe a panel and a menu for
 * the page. Both directions name controls through scriptName, so the event type announced for a
 * control is the one accepted for it. Nothing is kept between calls: names, states and ranges come
 * from the PanelState passed in.
 */
#include "sim/cli/serve/live_events.h"

#include <cstdio>

#include "sim/panel/label_decoding.h"

namespace fennrake_host::live {

namespace {

using nlohmann::json;

// Indexed by a control's rank among its like, so the order matters: the fourth unlabelled
// FloatControl has rank 3 and is "H".
constexpr const char* kSlotNames[9] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};
constexpr const char* kGroupNames[3] = {"position", "rotation", "scale"};
constexpr size_t kLongestText = 200;  // longer than any frame or TCB text a user types

bool isOneOf(const std::string& text, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (text == name) {
            return true;
        }
    }
    return false;
}

// How many controls of the same kind and label stand before this one.
int rankAmongLike(const sim::PanelState& panel, const sim::ControlState& control) {
    int rank = 0;
    for (const sim::ControlState& other : panel.controls) {
        if (other.order == control.order) {
            break;
        }
        // Labels are compared as optionals, so a control without a label ranks only among others
        // without one. Ghosted controls count too, which keeps a rank the same when the mode
        // ghosts some of them.
        if (other.kind == control.kind && other.label == control.label) {
            ++rank;
        }
    }
    return rank;
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The name a script gives a control ("Frame", "H", "A rotation", "mode", "s", ...) and the
// event type it takes; nullopt for controls a user cannot change (labels, borders).
struct ScriptName {
    std::string event;  // edit, value, click, toggle, choose, check
    std::string verb;   // the script step: type, value, click, group, toggle, choose, check
    std::string name;   // the words after the verb
};

// Goes by kind, raw label and rank; decoded labels are for display only. The rank limits also keep
// the indexes into the name tables within bounds, and a control past them gets no name.
std::optional<ScriptName> scriptName(const sim::PanelState& panel, const sim::ControlState& c) {
    const std::string label = c.label.value_or("");
    const int rank = rankAmongLike(panel, c);
    if (c.kind == "EditControl" && isOneOf(label, {"Frame", "-", "Shift", "T", "C", "B"})) {
        return ScriptName{"edit", "type", label};
    }
    // Tests that the label is absent, not merely empty: `label` is "" in both cases.
    if (c.kind == "FloatControl" && !c.label && rank < 9) {
        return ScriptName{"value", "value", kSlotNames[rank]};
    }
    if (c.kind == "ButtonControl" && isOneOf(label, {"c", "C", "p", "P", "o", "t"})) {
        return ScriptName{"click", "click", label};
    }
    // The second "R" button has rank 1 and becomes "group R rotation".
    if (c.kind == "ButtonControl" && (label == "A" || label == "R") && rank < 3) {
        return ScriptName{"click", "group", label + " " + kGroupNames[rank]};
    }
    if (c.kind == "BoolButtonControl" && (label == "A" || label == "R") && rank < 9) {
        // A click on a toggle is recorded as the state it sets, which reads better and
        // replays the same (the set step clicks where the state differs, as this one does).
        return ScriptName{"toggle", "set", label + " " + kSlotNames[rank]};
    }
    // Unlabelled popups are told apart by position alone: the first is the mode, the second the
    // item.
    if (c.kind == "PopupControl" && !c.label && rank < 2) {
        return ScriptName{"choose", "choose", rank == 0 ? "mode" : "item"};
    }
    if (c.kind == "PopupControl" && (label == "Curve" || label == "Suffix")) {
        return ScriptName{"choose", "choose", label};
    }
    if (c.kind == "BoolControl" && (endsWith(label, "(s)") || endsWith(label, "(r)"))) {
        // Takes the letter between the parentheses: in a label of 7 characters ending in "(s)" it
        // is the one at index 5.
        return ScriptName{"check", "check", label.substr(label.size() - 2, 1)};
    }
    return std::nullopt;
}

// Text between double quotes as the script's tokenizer reads it back.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // The text a"b comes out as "a\"b". Control characters would pass unchanged, so
        // controlLine refuses them before calling this.
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

bool hasControlCharacter(const std::string& text) {
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not negative and mistaken
    // for control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// A decimal number as a user types it: sign, digits, point, exponent; nothing else.
bool looksNumeric(const std::string& text) {
    if (text.empty() || text.size() > 40) {
        return false;
    }
    for (char c : text) {
        // Only the set of characters is tested, not their order. This keeps spaces and quotes out
        // of a value that goes into the line unquoted; the line as a whole still has to pass
        // DialogScript::parse.
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
            return false;
        }
    }
    return true;
}

// The word a script names a key by; empty for keys the dialog's panel does not pass on.
std::string keyWord(int64_t key) {
    switch (key) {
        case 32:
            return "space";
        case 9:
            return "tab";
        case 13:
            return "enter";
        case 27:
            return "escape";
        // Ctrl with a letter arrives as the letter's place in the alphabet: q is the 17th, w the
        // 23rd, e the 5th.
        case 17:
            return "ctrl+q";
        case 23:
            return "ctrl+w";
        case 5:
            return "ctrl+e";
        default:
            break;
    }
    if ((key >= '0' && key <= '9') || (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z')) {
        return std::string(1, static_cast<char>(key));
    }
    // Other printable characters are written as hex codes, so a quote or backslash never stands
    // bare in the script line: '+' (43) becomes 0x2B. The four codes from 0x1010 to 0x1013 take
    // the same form.
    if ((key > 32 && key < 127) || (key >= 0x1010 && key <= 0x1013)) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(key));
        return text;
    }
    return "";
}

// Returns false so that a check can fill in the refusal and fail in one statement.
bool refuse(EventRefusal& refusal, int status, const std::string& message) {
    refusal.status = status;
    refusal.message = message;
    return false;
}

// The line of a control event, or false with the refusal.
bool controlLine(const json& event, const std::string& type, const sim::PanelState& panel,
                 std::string& line, const sim::ControlState*& target, EventRefusal& refusal) {
    if (!event.contains("control") || !event["control"].is_number_integer()) {
        return refuse(refusal, 400, "a " + type + " event needs \"control\": the control's number");
    }
    const int64_t order = event["control"].get<int64_t>();
    // Checked as a signed 64-bit number before the cast, so a negative one cannot turn into a
    // large index. The number is a position in panel.controls, while panelJson sends each
    // control's `order`, so the two must agree.
    if (order < 0 || order >= static_cast<int64_t>(panel.controls.size())) {
        return refuse(refusal, 400, "no control " + std::to_string(order) + " on the panel");
    }
    const sim::ControlState& control = panel.controls[static_cast<size_t>(order)];
    const std::optional<ScriptName> name = scriptName(panel, control);
    // Also refuses controls that have no script name, such as labels.
    if (!name || name->event != type) {
        return refuse(refusal, 400,
                      "control " + std::to_string(order) + " (" + control.kind + ") takes no " +
                          type + " event");
    }
    const std::string shown =
        name->verb == "type" || name->verb == "value" ? name->name : name->verb + " " + name->name;
    // Status 409 rather than 400: the event is well formed, but the panel's present state does not
    // allow it.
    if (control.ghosted) {
        return refuse(refusal, 409, "'" + shown + "' is ghosted in this mode");
    }
    // Set before the remaining checks, so the target and line mean something only when the
    // function returns true.
    target = &control;
    line = name->verb + " " + name->name;
    if (type == "edit" || type == "value") {
        if (!event.contains("text") || !event["text"].is_string()) {
            return refuse(refusal, 400, "a " + type + " event needs \"text\"");
        }
        const std::string text = event["text"].get<std::string>();
        // The limit counts bytes. A line break inside the text would split the step over two
        // script lines.
        if (text.size() > kLongestText || hasControlCharacter(text)) {
            return refuse(refusal, 400,
                          "the text for '" + shown +
                              "' is too long or holds "
                              "control characters");
        }
        if (type == "value" && !looksNumeric(text)) {
            return refuse(refusal, 400, "'" + text + "' is not a number");
        }
        // Free text is quoted, while a number goes in bare as a single word.
        line += " " + (type == "edit" ? quoted(text) : text);
    } else if (type == "choose") {
        if (!event.contains("entry") || !event["entry"].is_number_integer()) {
            return refuse(refusal, 400, "a choose event needs \"entry\": an index");
        }
        const int64_t entry = event["entry"].get<int64_t>();
        if (entry < 0 || entry >= static_cast<int64_t>(control.items.size())) {
            return refuse(refusal, 400,
                          "'" + name->name + "' has no entry " + std::to_string(entry));
        }
        // Entries are written by zero-based index, so [2] is the third one whatever its label
        // says.
        line += " [" + std::to_string(entry) + "]";
    } else if (type == "toggle") {
        // A toggle event carries no state of its own: the line asks for the opposite of what the
        // panel shows, so a lit "A X" gives "set A X off". The panel must therefore be the current
        // one.
        line += control.integer != 0 ? " off" : " on";
    } else if (type == "check") {
        if (!event.contains("on") || !event["on"].is_boolean()) {
            return refuse(refusal, 400, "a check event needs \"on\": true or false");
        }
        // Unlike a toggle, a check event names the state it wants, so sending it twice gives the
        // same line.
        line += event["on"].get<bool>() ? " on" : " off";
    }
    return true;
}

}  // namespace

// On nullopt the refusal holds the status and message to answer with.
std::optional<ScriptedEvent> scriptEvent(const json& event, const sim::PanelState& panel,
                                         EventRefusal& refusal) {
    if (!event.is_object() || !event.contains("type") || !event["type"].is_string()) {
        refuse(refusal, 400, "an event is a JSON object with a \"type\"");
        return std::nullopt;
    }
    const std::string type = event["type"].get<std::string>();
    std::string line;
    // Stays null for confirm, cancel and key events, which skips the control check further down.
    const sim::ControlState* target = nullptr;
    if (type == "confirm" || type == "cancel") {
        line = type;
    } else if (type == "key") {
        if (!event.contains("key") || !event["key"].is_number_integer()) {
            refuse(refusal, 400, "a key event needs \"key\": the key code");
            return std::nullopt;
        }
        const std::string word = keyWord(event["key"].get<int64_t>());
        if (word.empty()) {
            refuse(refusal, 400, "the dialog takes no key " + event["key"].dump());
            return std::nullopt;
        }
        // A modifier that is absent or not a boolean counts as not pressed instead of being
        // refused.
        const bool modifier = event.contains("modifier") && event["modifier"].is_boolean() &&
                              event["modifier"].get<bool>();
        line = "key " + word + (modifier ? " +modifier" : "");
    } else if (isOneOf(type, {"edit", "value", "click", "toggle", "choose", "check"})) {
        if (!controlLine(event, type, panel, line, target, refusal)) {
            return std::nullopt;
        }
    } else {
        refuse(refusal, 400, "unknown event type '" + type + "'");
        return std::nullopt;
    }
    // The step is what the script parser makes of the user's words; the recorded line is the
    // script printer's text of that step, which must parse back to the very same step, so that
    // replaying the recorded script applies exactly what was applied here.
    std::string error;
    const std::optional<sim::DialogScript> parsed = sim::DialogScript::parse(line, &error);
    // One event must make exactly one step; a line that parses to none or to several is refused.
    if (!parsed || parsed->steps.size() != 1) {
        refuse(refusal, 400, "the event does not make a dialog step: " + error);
        return std::nullopt;
    }
    const sim::DialogStep& step = parsed->steps.front();
    // Compares addresses within the same panel. The line names a control by label and rank, and
    // this makes sure the parser's reading of that name leads back to the very control the event
    // numbered.
    if (target != nullptr && panel.find(step.control) != target) {
        refuse(refusal, 400, "'" + line + "' would not reach the control clicked");
        return std::nullopt;
    }
    const std::optional<std::string> recorded = stepLine(step);
    if (!recorded) {
        refuse(refusal, 400, "'" + line + "' cannot be recorded as a script line");
        return std::nullopt;
    }
    return ScriptedEvent{*recorded, step};
}

// Prints the step as a script of its own, parses that text and compares the result with the
// original. The text is returned only if nothing was lost on the way.
std::optional<std::string> stepLine(const sim::DialogStep& step) {
    sim::DialogScript one;
    one.steps.push_back(step);
    std::string text = one.format();
    // Drops the line end that closes the text; any newline left after that means more than one
    // line and is refused below.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const std::optional<sim::DialogScript> back = sim::DialogScript::parse(text, nullptr);
    if (text.find('\n') != std::string::npos || !back || back->steps.size() != 1) {
        return std::nullopt;
    }
    sim::DialogStep again = back->steps.front();
    // The parsed copy has its own `line`, so the original's is put in to keep that field out of
    // the comparison.
    again.line = step.line;
    if (!(again == step)) {
        return std::nullopt;
    }
    return text;
}

bool menuPosition(const json& event, const sim::PanelState& panel, int32_t& x, int32_t& y,
                  EventRefusal& refusal) {
    if (!event.contains("x") || !event.contains("y") || !event["x"].is_number_integer() ||
        !event["y"].is_number_integer()) {
        return refuse(refusal, 400, "a menu event needs \"x\" and \"y\": panel pixels");
    }
    const int64_t px = event["x"].get<int64_t>();
    const int64_t py = event["y"].get<int64_t>();
    // The edges are half open: a panel 400 wide takes x from 0 to 399. Testing the 64-bit values
    // first means a huge number cannot wrap into range when narrowed, and x and y are written only
    // on success.
    if (px < 0 || py < 0 || px >= panel.width || py >= panel.height) {
        return refuse(
            refusal, 400,
            "the point " + std::to_string(px) + "," + std::to_string(py) + " is outside the panel");
    }
    x = static_cast<int32_t>(px);
    y = static_cast<int32_t>(py);
    return true;
}

// Gives an empty string when stepLine finds that the step does not survive printing and parsing.
std::string menuLine(int32_t x, int32_t y, int32_t entry) {
    return stepLine(sim::DialogStep::menu(x, y, entry)).value_or("");
}

json panelJson(const sim::PanelState& panel) {
    json controls = json::array();
    for (const sim::ControlState& c : panel.controls) {
        // "width" prefers the width that was set and falls back to the control's own, while
        // "chars" is the latter in every case.
        json control = {{"order", c.order},
                        {"kind", c.kind},
                        {"label", sim::decodeLabel(c.label.value_or(""))},
                        {"x", c.x},
                        {"y", c.y},
                        {"width", c.widthSet.value_or(c.width)},
                        {"chars", c.width},
                        {"height", c.height},
                        {"ghosted", c.ghosted},
                        {"value", sim::decodeLabel(c.valueText())}};
        if (c.kind == "PopupControl") {
            json items = json::array();
            for (const std::string& item : c.items) {
                items.push_back(sim::decodeLabel(item));
            }
            control["items"] = items;
            // The meaning of `integer` depends on the kind: the chosen entry for a popup, on or
            // off for the two boolean kinds.
            control["index"] = c.integer;
        } else if (c.kind == "BoolControl" || c.kind == "BoolButtonControl") {
            control["on"] = c.integer != 0;
        }
        // A control without a script name gets neither key, which tells the page that it takes no
        // events.
        if (const std::optional<ScriptName> name = scriptName(panel, c)) {
            control["event"] = name->event;
            control["script"] = name->verb + " " + name->name;
        }
        controls.push_back(std::move(control));
    }
    return {{"title", sim::decodeLabel(panel.title)},
            {"width", panel.width},
            {"height", panel.height},
            {"focus", panel.focus},
            {"controls", controls}};
}

json menuJson(const sim::MenuDeployment& deployment) {
    json entries = json::array();
    for (size_t i = 0; i < deployment.labels.size(); ++i) {
        std::string text = sim::decodeLabel(deployment.labels[i]);
        // A label is 0x03, a formatting prefix in parentheses, then the text.
        if (!text.empty() && text[0] == '\x03') {
            text.erase(0, 1);
        }
        bool separator = false;
        if (!text.empty() && text[0] == '(') {
            const size_t close = text.find(')');
            // Without a closing parenthesis the text is not a prefix and stays whole.
            if (close != std::string::npos) {
                // Read before the prefix is erased: "(c:x)" gives a separator with empty text,
                // "(b) Open" gives the plain entry "Open".
                separator = text.compare(0, 3, "(c:") == 0;
                text.erase(0, close + 1);
                if (!text.empty() && text[0] == ' ') {
                    text.erase(0, 1);
                }
            }
        }
        // Separators are listed too, so each index remains the position in deployment.labels.
        entries.push_back({{"index", i}, {"text", text}, {"separator", separator}});
    }
    return {{"x", deployment.x}, {"y", deployment.y}, {"entries", entries}};
}

}  // namespace fennrake_host::live
