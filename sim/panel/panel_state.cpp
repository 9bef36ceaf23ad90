// ControlState and PanelState: the value a control shows, and the controls a script address
// names (edit fields by label, value fields and toggles by slot, popups by name, ...).
#include <locale>
#include <sstream>

#include "sim/panel/ascii_text.h"
#include "sim/panel/panel_host_parts.h"

namespace sim {

namespace {

// The classic locale keeps the decimal point a "." whatever the global locale is. Six significant
// digits are shown: 0.1 gives "0.1" and 1234567 gives "1.23457e+06".
std::string formatNumber(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(6);
    out << value;
    return out.str();
}

// The n-th control of a kind with a label (nullopt label: unlabelled).
ControlState* nthControl(PanelState& panel, const char* kind,
                         const std::optional<std::string>& label, int n) {
    // The counter goes down on matching controls only, so n = 0 is the first match in order of
    // addition. A nullopt label matches only controls without a label, not those with an empty
    // one. A negative n finds nothing.
    for (auto& control : panel.controls) {
        if (control.kind == kind && control.label == label) {
            if (n-- == 0) {
                return &control;
            }
        }
    }
    return nullptr;
}

}  // namespace

// The result points into panel.controls and becomes invalid when a control is added. The live flag
// is not looked at, so controls of a destroyed panel are found too.
ControlState* findControl(PanelState& panel, const ControlAddress& address) {
    using Kind = ControlAddress::Kind;
    switch (address.kind) {
        case Kind::Edit:
            return nthControl(panel, "EditControl", address.name, 0);
        case Kind::Value:
            return nthControl(panel, "FloatControl", std::nullopt, address.index);
        case Kind::Button:
            return nthControl(panel, "ButtonControl", address.name, 0);
        case Kind::Group:
            return nthControl(panel, "ButtonControl", address.name, address.index);
        case Kind::Toggle:
            return nthControl(panel, "BoolButtonControl", address.name, address.index);
        case Kind::Popup:
            // An empty name means a popup without a label, chosen by position; popupAddress builds
            // such addresses for "mode" and "item".
            if (address.name.empty()) {
                return nthControl(panel, "PopupControl", std::nullopt, address.index);
            }
            // Labels are compared without regard to ASCII case, and the first match wins.
            for (auto& control : panel.controls) {
                if (control.kind == "PopupControl" && control.label &&
                    asciiLower(*control.label) == asciiLower(address.name)) {
                    return &control;
                }
            }
            return nullptr;
        case Kind::CheckBox:
            for (auto& control : panel.controls) {
                // The box is named by the bracketed letter that ends its label: the name "s" looks
                // for "(s)".
                if (control.kind == "BoolControl" && control.label &&
                    endsWith(*control.label, "(" + address.name + ")")) {
                    return &control;
                }
            }
            return nullptr;
        case Kind::None:
            break;
    }
    return nullptr;
}

// "mode" and "item" stand for the first and second unlabelled popup, in any case. Other names keep
// their spelling, as findControl folds the case itself. An empty name gives the same address as
// "mode".
ControlAddress popupAddress(const std::string& name) {
    ControlAddress address{ControlAddress::Kind::Popup, "", 0};
    const std::string key = asciiLower(name);
    if (key == "mode") {
        address.index = 0;
    } else if (key == "item") {
        address.index = 1;
    } else {
        address.name = name;
    }
    return address;
}

// A kind that is unknown or has a negative value type shows no value and gives an empty string.
std::string ControlState::valueText() const {
    const ControlKind* info = controlKind(kind);
    if (info == nullptr || info->valueType < 0) {
        return "";
    }
    if (info->valueType == ValueTypeText) {
        return text;
    }
    if (info->valueType == ValueTypeFloat) {
        return formatNumber(number);
    }
    // Popups and on/off controls share the integer value, so popups must be singled out before the
    // on/off text.
    if (kind == "PopupControl") {
        // The sign is tested before the cast, which would turn -1 into a huge index. A choice
        // outside the list is shown by number: with three items, 3 gives "#3".
        if (integer >= 0 && static_cast<size_t>(integer) < items.size()) {
            return items[static_cast<size_t>(integer)];
        }
        return "#" + std::to_string(integer);
    }
    return integer != 0 ? "on" : "off";
}

// Dropping const is sound here because findControl does not change the panel and the result is
// const again.
const ControlState* PanelState::find(const ControlAddress& address) const {
    return findControl(const_cast<PanelState&>(*this), address);
}
const ControlState* PanelState::edit(const std::string& label) const {
    return find({ControlAddress::Kind::Edit, label, 0});
}
const ControlState* PanelState::valueField(int slot) const {
    return find({ControlAddress::Kind::Value, "", slot});
}
const ControlState* PanelState::button(const std::string& label) const {
    return find({ControlAddress::Kind::Button, label, 0});
}
const ControlState* PanelState::groupButton(char which, int group) const {
    return find({ControlAddress::Kind::Group, std::string(1, which), group});
}
const ControlState* PanelState::toggle(char which, int slot) const {
    return find({ControlAddress::Kind::Toggle, std::string(1, which), slot});
}
const ControlState* PanelState::popup(const std::string& name) const {
    return find(popupAddress(name));
}
const ControlState* PanelState::checkBox(char box) const {
    return find({ControlAddress::Kind::CheckBox, std::string(1, box), 0});
}

}  // namespace sim
