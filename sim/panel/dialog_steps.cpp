// The step builders of dialog scripts, as the parser and tests make steps.
#include "sim/panel/dialog_script.h"

namespace sim {

// Each builder starts from a default step, sets its kind and fills the fields that kind uses,
// leaving the others at their defaults. The control address carries the target: a name, an index,
// or both, with a single letter turned into a one-character name. Some builders take the step of
// another one and change only what differs. The script printer reads the same fields back, so a
// field moved here must move there too.
DialogStep DialogStep::type(const std::string& field, const std::string& text) {
    DialogStep step;
    step.kind = Kind::Type;
    step.control = {ControlAddress::Kind::Edit, field, 0};
    step.text = text;
    return step;
}
DialogStep DialogStep::value(int slot, double number) {
    DialogStep step;
    step.kind = Kind::Value;
    // The name stays empty because the slot alone picks the value field.
    step.control = {ControlAddress::Kind::Value, "", slot};
    step.number = number;
    return step;
}
DialogStep DialogStep::click(const std::string& button) {
    DialogStep step;
    step.kind = Kind::Click;
    step.control = {ControlAddress::Kind::Button, button, 0};
    return step;
}
DialogStep DialogStep::group(char which, int group) {
    DialogStep step;
    step.kind = Kind::Group;
    step.control = {ControlAddress::Kind::Group, std::string(1, which), group};
    return step;
}
DialogStep DialogStep::toggle(char which, int slot) {
    DialogStep step;
    step.kind = Kind::Toggle;
    step.control = {ControlAddress::Kind::Toggle, std::string(1, which), slot};
    return step;
}
DialogStep DialogStep::set(char which, int slot, bool on) {
    // The address keeps the kind Toggle; only the step's kind changes. The printer therefore reads
    // the index as a slot: slot 4 switched on ends in "P on".
    DialogStep step = toggle(which, slot);
    step.kind = Kind::Set;
    step.on = on;
    return step;
}
DialogStep DialogStep::setGroup(char which, int group, bool on) {
    // The qualifier is needed because the parameter named group hides the builder of that name.
    // The address keeps the kind Group, which tells this step from one made by set().
    DialogStep step = DialogStep::group(which, group);
    step.kind = Kind::Set;
    step.on = on;
    return step;
}
DialogStep DialogStep::choose(const std::string& popup, int32_t index) {
    DialogStep step;
    step.kind = Kind::Choose;
    step.control = popupAddress(popup);
    step.index = index;
    step.text = "[" + std::to_string(index) + "]";  // as a script writes it
    return step;
}
DialogStep DialogStep::chooseLabel(const std::string& popup, const std::string& label) {
    // The index -1 makes the printer use the label. choose() has by now set the text to "[-1]", so
    // the label must be assigned after this call.
    DialogStep step = choose(popup, -1);
    step.text = label;
    return step;
}
DialogStep DialogStep::check(char box, bool on) {
    DialogStep step;
    step.kind = Kind::Check;
    step.control = {ControlAddress::Kind::CheckBox, std::string(1, box), 0};
    step.on = on;
    return step;
}
DialogStep DialogStep::pressKey(int32_t key, bool modifier) {
    DialogStep step;
    step.kind = Kind::Key;
    step.key = key;
    step.modifier = modifier;
    return step;
}
DialogStep DialogStep::menu(int32_t x, int32_t y, int32_t entry, int32_t event) {
    DialogStep step;
    step.kind = Kind::Menu;
    step.x = x;
    step.y = y;
    // The entry shares the index field with popup choices; the printer writes a negative one as
    // "none".
    step.index = entry;
    step.event = event;
    return step;
}
DialogStep DialogStep::confirm() {
    DialogStep step;
    step.kind = Kind::Confirm;
    return step;
}
DialogStep DialogStep::cancel() {
    DialogStep step;
    step.kind = Kind::Cancel;
    return step;
}

}  // namespace sim
