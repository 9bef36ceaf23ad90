// What the panel host keeps of the panels and controls a module makes, as tests and the
// dialog runner read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/host_contract.h"
#include "sim/panel/dialog_script.h"

namespace sim {

// A control as the host keeps it.
struct ControlState {
    int32_t order = 0;  // 0-based order of addition on its panel
    std::string kind;   // kind text, e.g. "PopupControl"
    // Descriptor as handed to addControl.
    int32_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool hasItems = false;             // the descriptor's item list was not null
    std::vector<std::string> items;    // its entries (bytes)
    std::optional<std::string> label;  // bytes; nullopt for a null label
    // Attributes.
    int32_t x = 0, y = 0;                  // control tags 0 and 1
    std::optional<int32_t> widthSet;       // control tag 2, when the module set it
    std::string text;                      // value of edit fields (value type 1)
    int32_t integer = 0;                   // value of popups and check boxes (value type 2)
    double number = 0.0;                   // value of value fields (value type 3)
    bool ghosted = false;                  // from draw mode 2 (or flags bit 0x100), mode 1 clears
    ControlEventFunction event = nullptr;  // control tag 14
    void* eventData = nullptr;             // control tag 16
    bool live = true;                      // false once its panel was destroyed

    // The value as the panel shows it: text, the chosen entry, on/off, or the number.
    std::string valueText() const;
};

struct PanelState {
    std::string title;
    int32_t left = 0, top = 0, width = 0, height = 0;  // panel tags 0 to 3
    bool leftSet = false, topSet = false;
    PanelOpenFunction open = nullptr;    // tag 9
    void* userData = nullptr;            // tag 12
    PanelKeyFunction key = nullptr;      // tag 13
    PanelMouseFunction mouse = nullptr;  // tag 15
    int32_t modifiers = 0;               // reported for tag 22
    int32_t focus = -1;                  // order of the control with the input focus, -1 none
    std::vector<ControlState> controls;
    bool live = true;

    // Lookups by the addresses scripts use; null when there is no such control.
    const ControlState* find(const ControlAddress& address) const;
    const ControlState* edit(const std::string& label) const;
    const ControlState* valueField(int slot) const;
    const ControlState* button(const std::string& label) const;
    const ControlState* groupButton(char which, int group) const;
    const ControlState* toggle(char which, int slot) const;
    const ControlState* popup(const std::string& name) const;  // mode, item, Curve, Suffix
    const ControlState* checkBox(char box) const;              // 's' or 'r'
};

// One deployment of a context menu: the pointer, the labels the host was given and the answer.
struct MenuDeployment {
    int32_t x = 0, y = 0;
    int32_t count = 0;                // what the count function answered
    std::vector<std::string> labels;  // name(0) .. name(count - 1), bytes ("" for null)
    int32_t chosen = -1;              // what deployMenu returned
};

}  // namespace sim
