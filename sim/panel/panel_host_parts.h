// What a PanelHost keeps: its two service tables, the panels, controls and menus the module
// made, and the modal run. Shared by the files of sim/panel/.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/panel.h"

namespace sim {

struct PanelRecord;

// A control as handed to the module: the three function entries first, so that the record the
// module holds is the start of this object.
struct ControlObject {
    ControlRecord record;
    PanelRecord* panel;
    size_t index;  // into panel->state.controls
};
static_assert(offsetof(ControlObject, record) == 0);

struct PanelRecord {
    PanelState state;
    std::deque<ControlObject> objects;  // stable addresses
};

struct MenuRecord {
    MenuDescriptor descriptor{};
    void* userData = nullptr;
    bool live = true;
};

// The modal run going on (dialog_runner.cpp).
struct ModalRun {
    PanelRecord* panel = nullptr;  // null: no run
    bool ended = false;
    bool confirmed = false;
    int32_t menuChoice = -1;  // what the next menu deployment answers
    bool menuStepActive = false;
};

struct PanelHost::Impl {
    explicit Impl(PanelHost& owner);

    void violation(const std::string& what);
    // The live record behind a handle; otherwise a violation of `operation` and null.
    PanelRecord* checkedPanel(PanelHandle handle, const char* operation);
    ControlObject* checkedControl(ControlRecord* record, const char* operation);
    MenuRecord* checkedMenu(MenuHandle handle, const char* operation);

    PanelHost& owner;
    Host& host;
    PanelServices panelTable{};
    ContextMenuServices menuTable{};
    Impl* previous = nullptr;  // the panel host that was current before this one

    // Panels and controls (panel_services.cpp, control_services.cpp).
    std::vector<std::unique_ptr<PanelRecord>> panels;
    std::set<const ControlRecord*> controls;  // every control ever handed out
    bool failPanelCreation = false;

    // Menus (menu_services.cpp).
    std::vector<std::unique_ptr<MenuRecord>> menus;
    std::vector<MenuDescriptor> menuDescriptors;

    // What drives the next modal run, the run going on, and what the last run left.
    std::optional<DialogScript> script;
    std::function<void(PanelHost&)> driver;
    std::function<int32_t(const MenuDeployment&)> menuChooser;  // interactive drivers
    ModalRun run;
    std::optional<PanelState> lastPanel;
    std::optional<int32_t> lastRunResult;
    std::vector<int32_t> keyResults;
    std::vector<MenuDeployment> menuDeployments;
    std::vector<std::string> notes;
    std::string stepFailure;  // why the step being applied could not be carried out
    std::optional<std::string> scriptError;
    std::string lastRendering;
    int32_t lastRunFlags = 0;
};

// The panel host whose tables the module's calls reach (the last one constructed), or null.
PanelHost::Impl* currentPanelHost();

// The tables' entry points, filled in by the PanelHost (panel_host.cpp).
void fillPanelServices(PanelServices& table);       // panel_services.cpp
void fillMenuServices(ContextMenuServices& table);  // menu_services.cpp
ControlRecord controlEntries();                     // control_services.cpp

// The modal run of a panel (dialog_runner.cpp): runs the open function, then the script or
// driver set for it, and records the result. 1 confirmed, 0 cancelled.
int32_t runDialog(PanelHost::Impl& host, PanelRecord& panel, int32_t flags);

// The kinds of control the host offers, and which value type each holds under tag 4
// (control_services.cpp).
struct ControlKind {
    const char* kind;
    int32_t valueType;  // -1: the control holds no value
};
const ControlKind* controlKind(const std::string& kind);

// The control a script address names (panel_state.cpp).
ControlState* findControl(PanelState& panel, const ControlAddress& address);

}  // namespace sim
