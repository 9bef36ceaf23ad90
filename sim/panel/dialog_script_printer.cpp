// Dialog scripts written back as text (DialogScript::format): one step a line, in the words
// the parser reads, so that parsing the text gives the same steps again. Texts and labels are
// always quoted, numbers written with every digit they need, keys as hex codes.
#include <cstdio>

#include "sim/panel/dialog_script.h"

namespace sim {

namespace {

// Each step becomes one line through a switch on its kind, and DialogScript::format joins the
// lines in step order. Small helpers write the parts: slot and group names, quoted text, numbers
// and key codes. The position of a name in these tables is the index a step stores, so reordering
// them changes what a step prints. Nothing is kept between calls, and a script without steps gives
// an empty string.
const char* const kSlotNames[] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};
const char* const kGroupNames[] = {"position", "rotation", "scale"};

std::string slotName(int32_t slot) {
    // An index outside the table is printed as a number instead of reading past its end: 7 gives
    // SY, 9 gives 9 and -1 gives -1.
    return slot >= 0 && slot < 9 ? kSlotNames[slot] : std::to_string(slot);
}

std::string groupName(int32_t group) {
    return group >= 0 && group < 3 ? kGroupNames[group] : std::to_string(group);
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Quote and backslash get a backslash in front, so that a quote inside the text does not
        // end it: a"b is written as "a\"b".
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string number(double value) {
    char text[40];
    // 17 significant digits bring any finite double back unchanged: 0.1 prints as
    // 0.10000000000000001, 0.5 as 0.5. The longest result has 24 characters, so the buffer is
    // large enough.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string hexCode(int32_t code) {
    char text[16];
    // The cast gives %X the unsigned value it expects; 13 prints as 0xD, and -1 as 0xFFFFFFFF.
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
    return text;
}

std::string popupName(const ControlAddress& address) {
    if (!address.name.empty()) {
        return address.name;
    }
    return address.index == 0 ? "mode" : "item";
}

std::string stepText(const DialogStep& step) {
    using Kind = DialogStep::Kind;
    const std::string& which = step.control.name;
    switch (step.kind) {
        case Kind::Type:
            return "type " + step.control.name + " " + quoted(step.text);
        case Kind::Value:
            return "value " + slotName(step.control.index) + " " + number(step.number);
        case Kind::Click:
            return "click " + step.control.name;
        case Kind::Group:
            return "group " + which + " " + groupName(step.control.index);
        case Kind::Toggle:
            return "toggle " + which + " " + slotName(step.control.index);
        case Kind::Set:
            // Slot and group setters share this step kind, so the address kind decides how the
            // index reads: 1 is "rotation" for a group and "Y" for a slot.
            return "set " + which + " " +
                   (step.control.kind == ControlAddress::Kind::Group
                        ? groupName(step.control.index)
                        : slotName(step.control.index)) +
                   (step.on ? " on" : " off");
        case Kind::Choose:
            // A negative index marks a choice by label; otherwise the index wins and the step's
            // text is not looked at.
            return "choose " + popupName(step.control) + " " +
                   (step.index >= 0 ? "[" + std::to_string(step.index) + "]" : quoted(step.text));
        case Kind::Check:
            return "check " + step.control.name + (step.on ? " on" : " off");
        case Kind::Key:
            return "key " + hexCode(step.key) + (step.modifier ? " +modifier" : "");
        case Kind::Menu: {
            std::string text = "menu " + std::to_string(step.x) + " " + std::to_string(step.y) +
                               " " + (step.index >= 0 ? std::to_string(step.index) : "none");
            // The event is written only when it differs from the usual one.
            if (step.event != FENNRAKE_MOUSE_MENU_EVENT) {
                text += " event " + std::to_string(step.event);
            }
            return text;
        }
        case Kind::Confirm:
            return "confirm";
        case Kind::Cancel:
            return "cancel";
    }
    // Reached only when the kind matches no case above; format() then writes an empty line.
    return "";
}

}  // namespace

std::string DialogScript::format() const {
    std::string text;
    for (const DialogStep& step : steps) {
        text += stepText(step) + "\n";
    }
    return text;
}

}  // namespace sim
