// The substitute host's panel and context-menu services ("LWPanelServices" and
// "ContextMenuServices"): a headless panel toolkit that keeps every control a module adds
// (kind, descriptor, label, position, value, ghosted state, event function, focus), and a
// modal run that is driven by a dialog script instead of a user.
//
// Dialog scripts
// --------------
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
//   choose POPUP ENTRY     Chooses a popup entry. POPUP is mode, item, Curve or Suffix (case
//                          does not matter). ENTRY is a 0-based index, or the entry's label, or
//                          the unique entry whose label starts with ENTRY:
//                          choose mode 3   (index 3: "4: Copy Pair")
//                          choose mode 3:  (the label starting "3:": "3: Copy Sequence")
//                          choose item 1   choose Curve Linear   choose Suffix "str L:R"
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
// A script that ends without confirm (or a key that closes the panel) counts as cancel. Steps
// after the end of the run are not applied. A step aimed at a ghosted control does nothing
// (as on a real panel) and is noted in scriptNotes(); keys always reach the key function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/host_contract.h"

namespace sim {

class Host;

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
};

struct DialogStep {
    enum class Kind {
        Type,
        Value,
        Click,
        Group,
        Toggle,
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
    bool on = false;        // Check
    int32_t key = 0;        // Key: the key code
    bool modifier = false;  // Key: modifier bit value 2 reported during the key
    int32_t x = 0, y = 0;   // Menu: pointer position in panel pixels
    int32_t event = FENNRAKE_MOUSE_MENU_EVENT;  // Menu: mouse event code
    int line = 0;  // 1-based line of the script (0 for steps built in code)

    // Convenience builders for tests.
    static DialogStep type(const std::string& field, const std::string& text);
    static DialogStep value(int slot, double number);
    static DialogStep click(const std::string& button);
    static DialogStep group(char which, int group);  // which: 'A' or 'R'
    static DialogStep toggle(char which, int slot);  // which: 'A' or 'R'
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

    std::vector<DialogStep> steps;
};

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

class PanelHost {
  public:
    // Registers "LWPanelServices" and "ContextMenuServices" with the host. The panel host that
    // was constructed last serves the tables (and answers the module's desktop-size question
    // from its host's scene) until it is destroyed.
    explicit PanelHost(Host& host);
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    Host& host() { return host_; }

    // What the next modal run does. Each run takes the script (or driver) set before it and
    // clears it, so a run with nothing set is cancelled at once.
    void setScript(const DialogScript& script);
    void setSteps(std::vector<DialogStep> steps);
    // Runs inside the modal loop instead of a script; it drives the panel through apply() and
    // reads it through panel(). Returning without confirm counts as cancel.
    void setDriver(std::function<void(PanelHost&)> driver);
    // Makes createPanel fail (give null) for the next runs.
    void setFailPanelCreation(bool fail) { failPanelCreation_ = fail; }

    // Applies one step to the panel of the modal run; false when no run is going on, the run
    // has ended, or the step could not be applied (noted in scriptNotes()).
    bool apply(const DialogStep& step);

    // The panel of the modal run (or the last one made); null when there is none.
    const PanelState* panel() const;
    // The panel as it stood when the last run ended (kept after the module destroyed it).
    const std::optional<PanelState>& lastPanel() const { return lastPanel_; }
    // The result of the last modal run: 1 confirmed, 0 cancelled; nullopt when none ran.
    std::optional<int32_t> lastRunResult() const { return lastRunResult_; }
    // What the key function returned for each key step of the last run, in order.
    const std::vector<int32_t>& keyResults() const { return keyResults_; }
    // Every menu deployment of the last run.
    const std::vector<MenuDeployment>& menuDeployments() const { return menuDeployments_; }
    // Steps that could not be applied, e.g. "line 4: 'Shift' is ghosted; step ignored".
    const std::vector<std::string>& scriptNotes() const { return notes_; }
    // The flags passed to the last runModal.
    int32_t lastRunFlags() const { return lastRunFlags_; }
    // Menu descriptors the module created (style, width), in order.
    const std::vector<MenuDescriptor>& menuDescriptors() const { return menuDescriptors_; }

    // Objects the module created and has not destroyed yet.
    int livePanels() const;
    int liveControls() const;
    int liveMenus() const;
    int panelsCreated() const { return static_cast<int>(panels_.size()); }
    int menusCreated() const { return static_cast<int>(menus_.size()); }

    // The panel drawn as SVG: every control at its position with its label and value, ghosted
    // ones greyed, Japanese labels decoded from Shift-JIS or UTF-8.
    static std::string renderSvg(const PanelState& panel);
    // The rendering made when the last run was confirmed ("" when none was).
    const std::string& lastRendering() const { return lastRendering_; }

    struct Impl;  // the C entry points reach the panel host through this

  private:
    Host& host_;
    std::unique_ptr<Impl> impl_;
    std::vector<std::unique_ptr<struct PanelRecord>> panels_;
    std::vector<std::unique_ptr<struct MenuRecord>> menus_;
    std::optional<DialogScript> script_;
    std::function<void(PanelHost&)> driver_;
    bool failPanelCreation_ = false;
    std::optional<PanelState> lastPanel_;
    std::optional<int32_t> lastRunResult_;
    std::vector<int32_t> keyResults_;
    std::vector<MenuDeployment> menuDeployments_;
    std::vector<std::string> notes_;
    std::vector<MenuDescriptor> menuDescriptors_;
    std::string lastRendering_;
    int32_t lastRunFlags_ = 0;
    PanelHost* previous_ = nullptr;
    friend struct PanelHostAccess;
};

// Decodes a label for display: UTF-8 stays as it is, Shift-JIS is turned into UTF-8 for the
// characters the module's labels use (others become '?').
std::string decodeLabel(const std::string& bytes);

}  // namespace sim
