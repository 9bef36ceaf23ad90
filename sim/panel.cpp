/*
 * Plays the host's panels and context menus for a module, without a window. A PanelHost registers
 * two tables of C functions; the module builds its dialog through them, and their calls are
 * checked and kept as plain state. These functions get no host argument, so they find theirs
 * through one shared pointer to the current PanelHost. runModal then plays a script or a driver
 * against the panel, storing values and calling the module's own functions as a user's actions
 * would. Script or driver must be set before each run, which uses it up. The rest parses scripts,
 * decodes labels and draws panels as SVG.
 */
#include "sim/panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <locale>
#include <set>
#include <sstream>

#include "sim/host.h"
#include "sim/scene.h"
#include "sim/xml_text.h"

namespace sim {

// ---- Host-side records ---------------------------------------------------------------------

// A control as handed to the module: the three function entries first, so that the record the
// module holds is the start of this object.
struct ControlObject {
    ControlRecord record;
    // The owning panel. PanelRecords are held by unique_ptr and stay allocated after destroyPanel,
    // so this pointer remains good for a late call on a destroyed panel's control.
    struct PanelRecord* panel;
    size_t index;  // into panel->state.controls
};
// control() casts a ControlRecord* straight back to its ControlObject. That works only with the
// record at offset 0, so a field put before it stops the build.
static_assert(offsetof(ControlObject, record) == 0);

// objects[i] and state.controls[i] belong to the same control: addControl appends to both
// together. A ControlObject finds its state by index, which stays right however the list of states
// grows, while the module holds addresses inside `objects`.
struct PanelRecord {
    PanelState state;
    std::deque<ControlObject> objects;  // stable addresses
};

// Holds its own copy of the descriptor, so the module's structure need not outlive createMenu.
// After destroyMenu the record stays with live == false, which lets a later use be reported as a
// destroyed menu and not an unknown one.
struct MenuRecord {
    MenuDescriptor descriptor{};
    void* userData = nullptr;
    bool live = true;
};

// The tables given to the module and the state of the modal run. `running` is null outside a run;
// `ended` stops further steps, and `confirmed` counts only together with it. menuChoice has a
// meaning only while menuStepActive is set.
struct PanelHost::Impl {
    PanelServices panelTable{};
    ContextMenuServices menuTable{};
    std::set<const ControlRecord*> controls;  // every control ever handed out
    PanelRecord* running = nullptr;           // the panel of the modal run
    bool ended = false;
    bool confirmed = false;
    int32_t menuChoice = -1;  // what the next deployment answers
    bool menuStepActive = false;
};

// Gathers the static functions whose addresses go into the service tables, with access to
// PanelHost's private members. The handles they pass out are addresses of PanelRecord and
// MenuRecord objects in another type.
struct PanelHostAccess {
    static PanelHost* current;

    static PanelRecord* panel(PanelHost& host, PanelHandle handle, const char* operation);
    static ControlObject* control(PanelHost& host, ControlRecord* record, const char* operation);
    static MenuRecord* menu(PanelHost& host, MenuHandle handle, const char* operation);
    static void violation(PanelHost& host, const std::string& what) {
        host.host_.recordViolation(what);
    }
    static PanelHost::Impl& impl(PanelHost& host) { return *host.impl_; }
    static std::vector<std::unique_ptr<PanelRecord>>& panels(PanelHost& host) {
        return host.panels_;
    }
    static std::vector<std::unique_ptr<MenuRecord>>& menus(PanelHost& host) { return host.menus_; }

    // C entry points of "LWPanelServices".
    static PanelHandle createPanel(const char* title, void* reserved);
    static void destroyPanel(PanelHandle panel);
    static int32_t runModal(PanelHandle panel, int32_t flags);
    static void closePanel(PanelHandle panel);
    static void getPanelAttribute(PanelHandle panel, int32_t tag, void* value);
    static void setPanelAttribute(PanelHandle panel, int32_t tag, void* value);
    static ControlRecord* addControl(PanelHandle panel, const char* kind,
                                     const ControlDescriptor* descriptor, const char* label);
    // Control entries.
    static void drawControl(ControlRecord* control, int32_t mode);
    static void getControl(ControlRecord* control, int32_t tag, ValueRecord* value);
    static void setControl(ControlRecord* control, int32_t tag, ValueRecord* value);
    // "ContextMenuServices".
    static MenuHandle createMenu(const MenuDescriptor* descriptor, void* userData);
    static int32_t deployMenu(MenuHandle menu, PanelHandle panel, int32_t item);
    static void destroyMenu(MenuHandle menu);

    static void runSteps(PanelHost& host, PanelRecord& panel);
    static bool applyStep(PanelHost& host, PanelRecord& panel, const DialogStep& step);
    static void note(PanelHost& host, const DialogStep& step, const std::string& what);
};

// Set by PanelHost's constructor and put back by its destructor. While it is null, the service
// functions do nothing and answer null, 0 or -1.
PanelHost* PanelHostAccess::current = nullptr;

}  // namespace sim

#if !defined(_WIN32)
// The desktop the Linux module centres its dialog on: the scene of the current panel host.
// (On Windows the module asks the system itself.)
extern "C" __attribute__((visibility("default"))) int32_t fennrakeHostDesktopSize(int32_t* width,
                                                                                  int32_t* height) {
    // Returns 0 and leaves both numbers untouched when there is no current host or a pointer is
    // null, so the caller must look at the result before using them.
    sim::PanelHost* host = sim::PanelHostAccess::current;
    if (host == nullptr || width == nullptr || height == nullptr) {
        return 0;
    }
    *width = host->host().scene().desktopWidth;
    *height = host->host().scene().desktopHeight;
    return 1;
}
#endif

namespace sim {
namespace {

// Longest descriptor list the host copies; a list without its end stops here. The item popup
// lists every selected item, and a host may report a selection of 100,000 items and more.
constexpr size_t kMaxListEntries = size_t{1} << 20;

// The kinds of control the host offers, and which value type each holds under tag 4.
struct KindInfo {
    const char* kind;
    int32_t valueType;  // -1: the control holds no value
};
const KindInfo kKinds[] = {
    {"PopupControl", ValueTypeInteger},      {"EditControl", ValueTypeText},
    {"FloatControl", ValueTypeFloat},        {"ButtonControl", -1},
    {"BoolButtonControl", ValueTypeInteger}, {"BorderControl", -1},
    {"BoolControl", ValueTypeInteger},       {"TextControl", -1},
};

// The name must match exactly, capitals included. addControl refuses a kind that gives null here,
// which is why getControl and setControl can use the result for an existing control without
// testing it.
const KindInfo* kindInfo(const std::string& kind) {
    for (const KindInfo& info : kKinds) {
        if (kind == info.kind) {
            return &info;
        }
    }
    return nullptr;
}

// Changes the letters A to Z alone, whatever the locale, so scripts compare the same on every
// system.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The length test has to come first: for a shorter text the unsigned subtraction below it
    // would wrap round to a huge position.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The n-th control of a kind with a label (nullopt label: unlabelled).
template <typename State>
auto nthControl(State& panel, const char* kind, const std::optional<std::string>& label, int n)
    -> decltype(&panel.controls[0]) {
    // Controls are searched in the order they were added. A control added with an empty label
    // doesn't match nullopt, which stands for a null label.
    for (auto& control : panel.controls) {
        if (control.kind == kind && control.label == label) {
            // Compares before counting down: with n = 2 two matches are passed over and the third
            // is returned. Running out of controls gives null.
            if (n-- == 0) {
                return &control;
            }
        }
    }
    return nullptr;
}

// One body for reading and changing: the return type follows `panel`, so a const PanelState gives
// a const control and a mutable one a control that applyStep can write to.
template <typename State>
auto findControl(State& panel, const ControlAddress& address) -> decltype(&panel.controls[0]) {
    using Kind = ControlAddress::Kind;
    switch (address.kind) {
        case Kind::Edit:
            return nthControl(panel, "EditControl", address.name, 0);
        // Value fields carry no label of their own, so they are told apart by their position among
        // the unlabelled FloatControls.
        case Kind::Value:
            return nthControl(panel, "FloatControl", std::nullopt, address.index);
        case Kind::Button:
            return nthControl(panel, "ButtonControl", address.name, 0);
        case Kind::Group:
            // Several buttons share one label here, such as "A"; the index picks one in the order
            // they were added. Toggles work the same way.
            return nthControl(panel, "ButtonControl", address.name, address.index);
        case Kind::Toggle:
            return nthControl(panel, "BoolButtonControl", address.name, address.index);
        case Kind::Popup:
            // An empty name stands for the popups without a label, counted from 0; a name is
            // looked up among the labelled ones below, ignoring case.
            if (address.name.empty()) {
                return nthControl(panel, "PopupControl", std::nullopt, address.index);
            }
            for (auto& control : panel.controls) {
                if (control.kind == "PopupControl" && control.label &&
                    lower(*control.label) == lower(address.name)) {
                    return &control;
                }
            }
            return nullptr;
        case Kind::CheckBox:
            // Only the end of the label is compared: the name "s" finds a label ending in "(s)".
            // The text in front may thus be in another language without changing scripts.
            for (auto& control : panel.controls) {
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

// "mode" and "item" become the first and second unlabelled popup, in upper or lower case. Another
// name, such as "Curve", is kept as a label to look for, so adding an unlabelled popup before
// these two would shift what they mean.
ControlAddress popupAddress(const std::string& name) {
    ControlAddress address{ControlAddress::Kind::Popup, "", 0};
    const std::string key = lower(name);
    if (key == "mode") {
        address.index = 0;
    } else if (key == "item") {
        address.index = 1;
    } else {
        address.name = name;
    }
    return address;
}

// Six significant digits and a decimal point in every locale: 2.5 gives "2.5", 1234567 gives
// "1.23457e+06". For display; the exact value stays in ControlState::number.
std::string formatNumber(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(6);
    out << value;
    return out.str();
}

}  // namespace

// ---- ControlState and PanelState -------------------------------------------------------------

std::string ControlState::valueText() const {
    // The text a user would read in the control. Kinds without a value, and unknown ones, give an
    // empty string, so drawing code can call this without asking for the kind first.
    const KindInfo* info = kindInfo(kind);
    if (info == nullptr || info->valueType < 0) {
        return "";
    }
    if (info->valueType == ValueTypeText) {
        return text;
    }
    if (info->valueType == ValueTypeFloat) {
        return formatNumber(number);
    }
    if (kind == "PopupControl") {
        // A popup's integer is an index into its items. One outside the list, which the module is
        // free to set, is shown by number: 3 in a list of three entries gives "#3".
        if (integer >= 0 && static_cast<size_t>(integer) < items.size()) {
            return items[static_cast<size_t>(integer)];
        }
        return "#" + std::to_string(integer);
    }
    return integer != 0 ? "on" : "off";
}

// The named lookups below build a ControlAddress and come here, so scripts and callers find
// controls by the same rules. Null when the panel has no such control.
const ControlState* PanelState::find(const ControlAddress& address) const {
    return findControl(*this, address);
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
// `which` becomes a one-letter label; `group` counts the buttons that bear it, from 0.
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

// ---- Step builders -------------------------------------------------------------------------

DialogStep DialogStep::type(const std::string& field, const std::string& text) {
    // The builders only describe an action. Whether the panel has such a control, and whether it
    // can be used, is decided when applyStep carries the step out. The script's line number is
    // filled in by DialogScript::parse, not here.
    DialogStep step;
    step.kind = Kind::Type;
    step.control = {ControlAddress::Kind::Edit, field, 0};
    step.text = text;
    return step;
}
DialogStep DialogStep::value(int slot, double number) {
    DialogStep step;
    step.kind = Kind::Value;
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
DialogStep DialogStep::choose(const std::string& popup, int32_t index) {
    DialogStep step;
    step.kind = Kind::Choose;
    // The address goes through popupAddress, as in PanelState::popup, so "mode" and "item" mean
    // the same popups in both.
    step.control = popupAddress(popup);
    step.index = index;
    return step;
}
DialogStep DialogStep::chooseLabel(const std::string& popup, const std::string& label) {
    // The index -1 tells popupEntry to go by the text instead of a number.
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
    // A key goes to the panel's own key function, so the step names no control.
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
    // The entry to choose once the module opens its menu; -1 dismisses the menu.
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

// ---- Handle checks -------------------------------------------------------------------------

PanelRecord* PanelHostAccess::panel(PanelHost& host, PanelHandle handle, const char* operation) {
    if (handle == nullptr) {
        violation(host, std::string(operation) + ": null panel");
        return nullptr;
    }
    // The handle is only compared with the records the host made and is not followed until one
    // matches, so a stray pointer becomes a violation, not a crash. Destroyed panels stay in the
    // list: their addresses aren't given to new panels, and their use can be told from that of an
    // unknown handle.
    for (auto& record : host.panels_) {
        if (reinterpret_cast<PanelHandle>(record.get()) == handle) {
            if (!record->state.live) {
                violation(host, std::string(operation) + ": destroyed panel");
                return nullptr;
            }
            return record.get();
        }
    }
    violation(host, std::string(operation) + ": unknown panel");
    return nullptr;
}

ControlObject* PanelHostAccess::control(PanelHost& host, ControlRecord* record,
                                        const char* operation) {
    if (record == nullptr) {
        violation(host, std::string(operation) + ": null control");
        return nullptr;
    }
    // The lookup must come before the cast: a pointer this host didn't hand out may not be read at
    // all. Controls of destroyed panels stay in the set and are caught by the next test.
    if (host.impl_->controls.count(record) == 0) {
        violation(host, std::string(operation) + ": unknown control");
        return nullptr;
    }
    auto* object = reinterpret_cast<ControlObject*>(record);
    if (!object->panel->state.live) {
        violation(host, std::string(operation) + ": control of a destroyed panel");
        return nullptr;
    }
    return object;
}

MenuRecord* PanelHostAccess::menu(PanelHost& host, MenuHandle handle, const char* operation) {
    if (handle == nullptr) {
        violation(host, std::string(operation) + ": null menu");
        return nullptr;
    }
    // Works as panel() does: the handle is compared, not followed, and destroyed menus stay in the
    // list so that their late use is recognised.
    for (auto& record : host.menus_) {
        if (reinterpret_cast<MenuHandle>(record.get()) == handle) {
            if (!record->live) {
                violation(host, std::string(operation) + ": destroyed menu");
                return nullptr;
            }
            return record.get();
        }
    }
    violation(host, std::string(operation) + ": unknown menu");
    return nullptr;
}

// ---- Panel services ------------------------------------------------------------------------

PanelHandle PanelHostAccess::createPanel(const char* title, void*) {
    PanelHost* host = current;
    // failPanelCreation_ makes the call answer null as a host without a panel to give would, to
    // exercise the module's handling of it. No violation is recorded, since the module did nothing
    // wrong.
    if (host == nullptr || host->failPanelCreation_) {
        return nullptr;
    }
    auto record = std::make_unique<PanelRecord>();
    if (title == nullptr) {
        // A null title is recorded, but the panel is still made with an empty one, so that the
        // dialog can go on and later mistakes show up too.
        violation(*host, "createPanel: null title");
    } else {
        record->state.title = title;
    }
    host->panels_.push_back(std::move(record));
    // The handle is the record's own address. It stays valid while panels_ grows, because the list
    // holds pointers and the records themselves don't move.
    return reinterpret_cast<PanelHandle>(host->panels_.back().get());
}

void PanelHostAccess::destroyPanel(PanelHandle handle) {
    PanelHost* host = current;
    if (host == nullptr) {
        return;
    }
    PanelRecord* record = panel(*host, handle, "destroyPanel");
    if (record == nullptr) {
        return;
    }
    if (host->impl_->running == record) {
        // Recorded without refusing the call: the panel is marked as destroyed below in this case
        // too.
        violation(*host, "destroyPanel: panel destroyed during its own modal run");
    }
    // Destroying only marks the panel and its controls. The memory is kept until the host goes, so
    // later calls with these handles can be checked and the final state can still be read.
    record->state.live = false;
    for (ControlState& control : record->state.controls) {
        control.live = false;
    }
}

// Returns 1 when the dialog was confirmed and 0 otherwise, also when the run couldn't start. The
// steps are played inside this call, so the module's event functions run before it returns, as in
// a real modal dialog.
int32_t PanelHostAccess::runModal(PanelHandle handle, int32_t flags) {
    PanelHost* host = current;
    if (host == nullptr) {
        return 0;
    }
    PanelRecord* record = panel(*host, handle, "runModal");
    if (record == nullptr) {
        return 0;
    }
    PanelHost::Impl& run = *host->impl_;
    // A driver or an event function may call back into the services during a run, but a second
    // modal run inside the first is refused; it would overwrite the state of the outer one.
    if (run.running != nullptr) {
        violation(*host, "runModal: a modal run is already going on");
        return 0;
    }
    // Results of the previous run are dropped only now, so they can be read until the next run
    // begins. A call refused above leaves them alone.
    host->lastRunFlags_ = flags;
    host->keyResults_.clear();
    host->menuDeployments_.clear();
    host->notes_.clear();
    host->lastRendering_.clear();
    // The run is set up before the open function is called, so the module may already close the
    // panel from there; the close is then noted and no step is carried out.
    run.running = record;
    run.ended = false;
    run.confirmed = false;
    if (record->state.open != nullptr) {
        record->state.open(handle, record->state.userData);
    }
    runSteps(*host, *record);
    // A script that runs out without confirming or cancelling leaves `ended` false, which counts
    // as a cancel.
    const bool confirmed = run.ended && run.confirmed;
    // A copy, taken before the module gets control back, since it may well destroy the panel next.
    // It shows the values at the moment the dialog ended.
    host->lastPanel_ = record->state;
    if (confirmed) {
        host->lastRendering_ = PanelHost::renderSvg(record->state);
    }
    host->lastRunResult_ = confirmed ? 1 : 0;
    // Cleared after the results are stored; from here apply() refuses steps again.
    run.running = nullptr;
    run.ended = false;
    return confirmed ? 1 : 0;
}

void PanelHostAccess::runSteps(PanelHost& host, PanelRecord&) {
    // Each run takes what was set for it.
    std::optional<DialogScript> script = std::move(host.script_);
    // Moving from an optional leaves it holding an emptied value, so it must be reset or the next
    // run would find a script without steps.
    host.script_.reset();
    std::function<void(PanelHost&)> driver = std::move(host.driver_);
    // A moved-from function has no defined content, so null is assigned. Both are taken before
    // anything is called, which lets a driver set the script for the run after this one.
    host.driver_ = nullptr;
    // A driver replaces the script and ends the run's steps by returning. It works through
    // PanelHost::apply, where steps after the end are refused.
    if (driver) {
        driver(host);
        return;
    }
    if (!script) {
        return;
    }
    for (const DialogStep& step : script->steps) {
        // A step may end the run, directly or because the module called closePanel from an event
        // function; what remains of the script is left out.
        if (host.impl_->ended) {
            break;
        }
        host.apply(step);
    }
}

// Closing counts as confirming: runModal then returns 1. The call only sets flags, so the module's
// function that made it runs to its end first. For a panel that isn't running it has no effect.
void PanelHostAccess::closePanel(PanelHandle handle) {
    PanelHost* host = current;
    if (host == nullptr) {
        return;
    }
    PanelRecord* record = panel(*host, handle, "closePanel");
    if (record != nullptr && host->impl_->running == record) {
        host->impl_->ended = true;
        host->impl_->confirmed = true;
    }
}

void PanelHostAccess::getPanelAttribute(PanelHandle handle, int32_t tag, void* value) {
    PanelHost* host = current;
    if (host == nullptr) {
        return;
    }
    PanelRecord* record = panel(*host, handle, "getPanelAttribute");
    if (record == nullptr) {
        return;
    }
    if (value == nullptr) {
        violation(*host, "getPanelAttribute: null value pointer");
        return;
    }
    // The tags read here all answer with a 32-bit integer, so `value` must point to one.
    auto* out = static_cast<int32_t*>(value);
    PanelState& state = record->state;
    switch (tag) {
        case PanelTagLeft:
            *out = state.left;
            break;
        case PanelTagTop:
            *out = state.top;
            break;
        case PanelTagWidth:
            *out = state.width;
            break;
        case PanelTagHeight:
            *out = state.height;
            break;
        // Nonzero only while a key step calls the key function; otherwise no modifier is held.
        case PanelTagModifiers:
            *out = state.modifiers;
            break;
        default:
            // An unknown tag is recorded and still answered with 0, so the module doesn't read an
            // uninitialised variable.
            violation(*host, "getPanelAttribute: unknown tag " + std::to_string(tag));
            *out = 0;
            break;
    }
}

void PanelHostAccess::setPanelAttribute(PanelHandle handle, int32_t tag, void* value) {
    PanelHost* host = current;
    if (host == nullptr) {
        return;
    }
    PanelRecord* record = panel(*host, handle, "setPanelAttribute");
    if (record == nullptr) {
        return;
    }
    PanelState& state = record->state;
    // `value` has two meanings. For the tags from left to height it points to an integer and may
    // not be null; for the others it is itself the function or data pointer, where null is a valid
    // setting that takes the function away. The range test relies on these four tags being
    // consecutive.
    const bool integerTag = tag >= PanelTagLeft && tag <= PanelTagHeight;
    if (integerTag && value == nullptr) {
        violation(*host, "setPanelAttribute: null value pointer for tag " + std::to_string(tag));
        return;
    }
    switch (tag) {
        case PanelTagLeft:
            state.left = *static_cast<int32_t*>(value);
            // Tells a position the module chose from the starting value, which the number alone
            // couldn't show.
            state.leftSet = true;
            break;
        case PanelTagTop:
            state.top = *static_cast<int32_t*>(value);
            state.topSet = true;
            break;
        case PanelTagWidth:
            state.width = *static_cast<int32_t*>(value);
            break;
        case PanelTagHeight:
            state.height = *static_cast<int32_t*>(value);
            break;
        case PanelTagOpenFunction:
            // Object pointer and function pointer share one void* argument in this interface, so
            // the cast back is needed; the type must be the one the module passed under this tag.
            state.open = reinterpret_cast<PanelOpenFunction>(value);
            break;
        case PanelTagUserData:
            state.userData = value;
            break;
        case PanelTagKeyFunction:
            state.key = reinterpret_cast<PanelKeyFunction>(value);
            break;
        case PanelTagMouseFunction:
            state.mouse = reinterpret_cast<PanelMouseFunction>(value);
            break;
        default:
            violation(*host, "setPanelAttribute: unknown tag " + std::to_string(tag));
            break;
    }
}

ControlRecord* PanelHostAccess::addControl(PanelHandle handle, const char* kind,
                                           const ControlDescriptor* descriptor, const char* label) {
    PanelHost* host = current;
    if (host == nullptr) {
        return nullptr;
    }
    PanelRecord* record = panel(*host, handle, "addControl");
    if (record == nullptr) {
        return nullptr;
    }
    // A kind missing from kKinds is refused here, with a null result. Every control that exists
    // therefore has an entry in the table.
    if (kind == nullptr || kindInfo(kind) == nullptr) {
        violation(*host, std::string("addControl: unknown kind ") + (kind ? kind : "(null)"));
        return nullptr;
    }
    if (descriptor == nullptr) {
        violation(*host, std::string("addControl: null descriptor for ") + kind);
        return nullptr;
    }
    ControlState state;
    // The control's position in the list, counted from 0. applyStep uses it as an index and the
    // focus is stored as this number, so controls must not be reordered or removed.
    state.order = static_cast<int32_t>(record->state.controls.size());
    state.kind = kind;
    state.type = descriptor->type;
    state.width = descriptor->width;
    state.height = descriptor->height;
    // Keeps a null list apart from one that is present but empty; both leave `items` without
    // entries.
    state.hasItems = descriptor->items != nullptr;
    if (descriptor->items != nullptr) {
        // The list ends with a null pointer and has no count. The texts are copied, so the module
        // may free its list after this call.
        for (size_t i = 0; descriptor->items[i] != nullptr; ++i) {
            // After 1,048,576 entries copying stops with a violation; the control is still made,
            // with the entries read so far.
            if (i == kMaxListEntries) {
                violation(*host, "addControl: item list without an end");
                break;
            }
            state.items.emplace_back(descriptor->items[i]);
        }
    }
    if (label != nullptr) {
        // A null label stays nullopt, which the lookups for value fields and unlabelled popups
        // depend on.
        state.label = std::string(label);
    }
    record->state.controls.push_back(std::move(state));
    ControlObject object{};
    object.record.draw = &PanelHostAccess::drawControl;
    object.record.get = &PanelHostAccess::getControl;
    object.record.set = &PanelHostAccess::setControl;
    object.panel = record;
    // The state was appended just above, so its index is the size less one: the third control gets
    // index 2.
    object.index = record->state.controls.size() - 1;
    record->objects.push_back(object);
    // The address is taken inside the deque, not from the local object, and stays the same when
    // more controls are added. It is what the module keeps and what control() later looks for.
    ControlRecord* result = &record->objects.back().record;
    host->impl_->controls.insert(result);
    return result;
}

// ---- Controls ------------------------------------------------------------------------------

void PanelHostAccess::drawControl(ControlRecord* record, int32_t mode) {
    PanelHost* host = current;
    if (host == nullptr) {
        return;
    }
    ControlObject* object = control(*host, record, "draw");
    if (object == nullptr) {
        return;
    }
    ControlState& state = object->panel->state.controls[object->index];
    // Nothing is painted: a draw request is reduced to whether the control is ghosted. That
    // decides whether steps reach it and which colours renderControl uses.
    if (mode == DrawNormal) {
        state.ghosted = false;
    } else if (mode == DrawGhosted) {
        state.ghosted = true;
    } else {
        violation(*host, "draw: unknown mode " + std::to_string(mode));
    }
}

namespace {

// The module has to state the type in the record before the call, for reading as well as for
// setting. On a mismatch nothing is copied.
bool checkValueType(PanelHost& host, const ControlState& state, const ValueRecord* value,
                    int32_t expected, const char* operation) {
    if (value->type != expected) {
        PanelHostAccess::violation(host, std::string(operation) + ": value type " +
                                             std::to_string(value->type) + " for " + state.kind);
        return false;
    }
    return true;
}

}  // namespace

void PanelHostAccess::getControl(ControlRecord* record, int32_t tag, ValueRecord* value) {
    PanelHost* host = current;
    if (host == nullptr) {
        return;
    }
    ControlObject* object = control(*host, record, "get");
    if (object == nullptr) {
        return;
    }
    if (value == nullptr) {
        violation(*host, "get: null value record");
        return;
    }
    PanelState& panelState = object->panel->state;
    ControlState& state = panelState.controls[object->index];
    switch (tag) {
        case ControlTagLeft:
            value->integer = state.x;
            return;
        case ControlTagTop:
            value->integer = state.y;
            return;
        case ControlTagWidth:
            // A width set later wins over the one from the descriptor, which is kept and not
            // overwritten.
            value->integer = state.widthSet.value_or(state.width);
            return;
        case ControlTagFlags:
            value->integer = state.ghosted ? FENNRAKE_CONTROL_GHOSTED : 0;
            return;
        case ControlTagEventFunction:
            value->at8.pointer = reinterpret_cast<void*>(state.event);
            return;
        case ControlTagEventData:
            value->at8.pointer = state.eventData;
            return;
        case ControlTagFocus:
            // The panel keeps one focus number, compared here with this control's own, so at most
            // one control of a panel answers 1.
            value->integer = panelState.focus == state.order ? 1 : 0;
            return;
        case ControlTagValue:
            break;
        default:
            violation(*host, "get: unknown tag " + std::to_string(tag));
            return;
    }
    // Only the value tag gets this far. The kind decides which member of the record is used;
    // buttons, borders and plain texts have none.
    const int32_t type = kindInfo(state.kind)->valueType;
    if (type < 0) {
        violation(*host, "get: " + state.kind + " holds no value");
        return;
    }
    if (!checkValueType(*host, state, value, type, "get")) {
        return;
    }
    if (type == ValueTypeInteger) {
        value->integer = state.integer;
    } else if (type == ValueTypeFloat) {
        value->at8.number = state.number;
    } else {
        // For text the caller supplies the memory and its size; a null pointer or a size below 1
        // leaves no room even for the ending zero.
        if (value->at8.text == nullptr || value->bufferSize <= 0) {
            violation(*host, "get: text value without a buffer");
            return;
        }
        // At most size - 1 bytes and the ending zero, as a real panel copies into a buffer.
        const size_t room = static_cast<size_t>(value->bufferSize) - 1;
        // With a buffer of 8 and a text of 10 bytes, 7 bytes are copied and the zero goes to
        // position 7. A buffer of 1 gets just the zero.
        const size_t length = std::min(room, state.text.size());
        std::memcpy(value->at8.text, state.text.data(), length);
        value->at8.text[length] = '\0';
    }
}

// Stores what the module sets without calling the control's event function; events come from steps
// alone. An event function can therefore set other controls, or its own, without starting a loop.
void PanelHostAccess::setControl(ControlRecord* record, int32_t tag, ValueRecord* value) {
    PanelHost* host = current;
    if (host == nullptr) {
        return;
    }
    ControlObject* object = control(*host, record, "set");
    if (object == nullptr) {
        return;
    }
    if (value == nullptr) {
        violation(*host, "set: null value record");
        return;
    }
    PanelState& panelState = object->panel->state;
    ControlState& state = panelState.controls[object->index];
    switch (tag) {
        case ControlTagLeft:
            state.x = value->integer;
            return;
        case ControlTagTop:
            state.y = value->integer;
            return;
        case ControlTagWidth:
            // Kept apart from the descriptor's width, so that drawing and getControl can tell
            // whether the module ever set one.
            state.widthSet = value->integer;
            return;
        case ControlTagFlags:
            // Of the flags only the ghosted bit is kept; clearing it makes the control usable
            // again.
            state.ghosted = (value->integer & FENNRAKE_CONTROL_GHOSTED) != 0;
            return;
        case ControlTagEventFunction:
            state.event = reinterpret_cast<ControlEventFunction>(value->at8.pointer);
            return;
        case ControlTagEventData:
            state.eventData = value->at8.pointer;
            return;
        case ControlTagFocus:
            // Asking for the focus is enough: the value's content isn't looked at. Storing this
            // number takes the focus from the control that had it.
            panelState.focus = state.order;
            return;
        case ControlTagValue:
            break;
        default:
            violation(*host, "set: unknown tag " + std::to_string(tag));
            return;
    }
    const int32_t type = kindInfo(state.kind)->valueType;
    if (type < 0) {
        violation(*host, "set: " + state.kind + " holds no value");
        return;
    }
    if (!checkValueType(*host, state, value, type, "set")) {
        return;
    }
    if (type == ValueTypeInteger) {
        state.integer = value->integer;
    } else if (type == ValueTypeFloat) {
        state.number = value->at8.number;
    } else {
        if (value->at8.text == nullptr) {
            violation(*host, "set: null text");
            return;
        }
        // Copied up to the ending zero, which the module's text must have; its buffer may be
        // reused after the call.
        state.text = value->at8.text;
    }
}

// ---- Context menus -------------------------------------------------------------------------

MenuHandle PanelHostAccess::createMenu(const MenuDescriptor* descriptor, void* userData) {
    PanelHost* host = current;
    if (host == nullptr) {
        return nullptr;
    }
    if (descriptor == nullptr) {
        violation(*host, "createMenu: null descriptor");
        return nullptr;
    }
    auto record = std::make_unique<MenuRecord>();
    record->descriptor = *descriptor;
    record->userData = userData;
    // A second copy in the order of creation, kept besides the record the handle leads to.
    host->menuDescriptors_.push_back(*descriptor);
    host->menus_.push_back(std::move(record));
    return reinterpret_cast<MenuHandle>(host->menus_.back().get());
}

int32_t PanelHostAccess::deployMenu(MenuHandle handle, PanelHandle panelHandle, int32_t) {
    PanelHost* host = current;
    if (host == nullptr) {
        return -1;
    }
    MenuRecord* record = menu(*host, handle, "deployMenu");
    // Both handles are checked before either result is used, so two bad ones are both recorded.
    PanelRecord* over = panel(*host, panelHandle, "deployMenu");
    if (record == nullptr || over == nullptr) {
        return -1;
    }
    MenuDeployment deployment;
    PanelHost::Impl& run = *host->impl_;
    // The module is asked for the number of entries and then for each name, every time the menu
    // opens, so the labels show its state at this moment. Without a count function the menu is
    // empty.
    deployment.count =
        record->descriptor.count != nullptr ? record->descriptor.count(record->userData) : 0;
    for (int32_t i = 0; i < deployment.count; ++i) {
        const char* name = record->descriptor.name != nullptr
                               ? record->descriptor.name(record->userData, i)
                               : nullptr;
        // A missing name is kept as an empty label, so that positions in `labels` still match the
        // entry numbers.
        deployment.labels.emplace_back(name != nullptr ? name : "");
    }
    // The answer was laid down by the menu step that is calling the mouse function. A menu opened
    // at another time has no one to choose from it and is dismissed.
    int32_t chosen = run.menuStepActive ? run.menuChoice : -1;
    // An entry the menu doesn't have, such as 5 in a menu of three, leaves a note and counts as a
    // dismissal. So the module gets either -1 or a number it offered.
    if (chosen >= deployment.count || chosen < -1) {
        host->notes_.push_back("menu entry " + std::to_string(chosen) + " is not in a menu of " +
                               std::to_string(deployment.count) + " entries; dismissed");
        chosen = -1;
    }
    // One press opens one menu.
    run.menuStepActive = false;
    deployment.chosen = chosen;
    // Recorded even when dismissed, with labels and choice, so the run's menus can be examined
    // afterwards.
    host->menuDeployments_.push_back(std::move(deployment));
    return chosen;
}

void PanelHostAccess::destroyMenu(MenuHandle handle) {
    PanelHost* host = current;
    if (host == nullptr) {
        return;
    }
    if (MenuRecord* record = menu(*host, handle, "destroyMenu")) {
        // Marked, not freed; menu() needs the record to recognise later uses of the handle.
        record->live = false;
    }
}

// ---- Steps ---------------------------------------------------------------------------------

void PanelHostAccess::note(PanelHost& host, const DialogStep& step, const std::string& what) {
    // Steps parsed from text know their line, from 1 up; those built in code don't, and are just
    // called "step".
    const std::string where = step.line > 0 ? "line " + std::to_string(step.line) : "step";
    host.notes_.push_back(where + ": " + what);
}

namespace {

std::string describe(const ControlAddress& address) {
    using Kind = ControlAddress::Kind;
    switch (address.kind) {
        case Kind::Value:
            return "value field " + std::to_string(address.index);
        case Kind::Group:
            return "group '" + address.name + "' " + std::to_string(address.index);
        case Kind::Toggle:
            return "toggle '" + address.name + "' " + std::to_string(address.index);
        case Kind::Popup:
            // The two popups without a label are named by what popupAddress calls them, so a note
            // uses the script's own words.
            return address.name.empty() ? (address.index == 0 ? "mode popup" : "item popup")
                                        : "'" + address.name + "'";
        case Kind::CheckBox:
            return "check box (" + address.name + ")";
        default:
            return "'" + address.name + "'";
    }
}

// The entry a choose step names: its index, the label, or the one label starting with it.
int32_t popupEntry(const ControlState& popup, const DialogStep& step, std::string* problem) {
    const int32_t count = static_cast<int32_t>(popup.items.size());
    // A number decides by itself; the text is looked at only when the index is negative, as
    // chooseLabel leaves it.
    if (step.index >= 0) {
        if (step.index >= count) {
            *problem = "entry " + std::to_string(step.index) + " is not in a list of " +
                       std::to_string(count);
            return -1;
        }
        return step.index;
    }
    // Whole labels are tried before beginnings. With entries "Null" and "Null 2", the text "Null"
    // picks the first instead of being refused as ambiguous.
    for (int32_t i = 0; i < count; ++i) {
        if (popup.items[static_cast<size_t>(i)] == step.text) {
            return i;
        }
    }
    int32_t found = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (popup.items[static_cast<size_t>(i)].rfind(step.text, 0) == 0) {
            // A second entry with the same beginning makes the choice unclear, so the step fails
            // instead of taking the first.
            if (found >= 0) {
                *problem = "'" + step.text + "' names more than one entry";
                return -1;
            }
            found = i;
        }
    }
    if (found < 0) {
        *problem = "no entry '" + step.text + "'";
    }
    return found;
}

}  // namespace

// The way in for a driver, and for the script's steps too. False when no run is going on, when it
// has ended, or when the step was ignored.
bool PanelHost::apply(const DialogStep& step) {
    PanelHost::Impl& run = *impl_;
    if (run.running == nullptr || run.ended) {
        return false;
    }
    return PanelHostAccess::applyStep(*this, *run.running, step);
}

bool PanelHostAccess::applyStep(PanelHost& host, PanelRecord& record, const DialogStep& step) {
    using Kind = DialogStep::Kind;
    PanelHost::Impl& run = *host.impl_;
    PanelState& panelState = record.state;
    const auto handle = reinterpret_cast<PanelHandle>(&record);
    // Steps that concern the whole panel are finished in this switch. The others go on to the
    // lookup of their control and the second switch.
    switch (step.kind) {
        case Kind::Confirm:
            run.ended = true;
            run.confirmed = true;
            return true;
        case Kind::Cancel:
            run.ended = true;
            run.confirmed = false;
            return true;
        case Kind::Key: {
            int32_t used = 0;
            // Set for the length of the call, since the key function asks for it with
            // getPanelAttribute; cleared right after, so it can't leak into later steps.
            panelState.modifiers = step.modifier ? FENNRAKE_MODIFIER_STEP : 0;
            if (panelState.key != nullptr) {
                used = panelState.key(handle, panelState.userData, step.key, 0);
            }
            panelState.modifiers = 0;
            // One answer for each key step, in order; 0 when the panel has no key function.
            host.keyResults_.push_back(used);
            // Keys the panel's owner does not use: Enter is the panel's OK, Escape its Cancel.
            if (used == 0 && !run.ended && (step.key == 13 || step.key == 27)) {
                // Reached only if the module left the key unused and didn't close the panel
                // itself. 13 confirms and 27 cancels.
                run.ended = true;
                run.confirmed = step.key == 13;
            }
            return true;
        }
        case Kind::Menu:
            // The choice must be in place before the mouse function is called, because the module
            // calls deployMenu from inside it.
            run.menuChoice = step.index;
            run.menuStepActive = true;
            if (panelState.mouse != nullptr) {
                panelState.mouse(handle, panelState.userData, step.event, step.x, step.y);
            }
            // Cleared here too, in case the module opened no menu: the choice must not answer one
            // opened by a later step.
            run.menuStepActive = false;
            return true;
        default:
            break;
    }
    ControlState* state = findControl(panelState, step.control);
    if (state == nullptr) {
        note(host, step, "no control " + describe(step.control) + "; step ignored");
        return false;
    }
    // A user can't operate a ghosted control, so the step leaves its value alone and its event
    // function isn't called.
    if (state->ghosted) {
        note(host, step, describe(step.control) + " is ghosted; step ignored");
        return false;
    }
    const size_t index = static_cast<size_t>(state->order);
    switch (step.kind) {
        case Kind::Type:
            state->text = step.text;
            break;
        case Kind::Value:
            state->number = step.number;
            break;
        case Kind::Toggle:
            // Flips the present state, whereas a check step sets a given one: repeating a toggle
            // undoes it, repeating a check changes nothing more.
            state->integer = state->integer != 0 ? 0 : 1;
            break;
        case Kind::Check:
            state->integer = step.on ? 1 : 0;
            break;
        case Kind::Choose: {
            std::string problem;
            const int32_t entry = popupEntry(*state, step, &problem);
            // The popup keeps its old entry and no event is sent; the note says why.
            if (entry < 0) {
                note(host, step, describe(step.control) + ": " + problem + "; step ignored");
                return false;
            }
            state->integer = entry;
            break;
        }
        default:  // Click, Group: buttons hold no value
            break;
    }
    // The event function may add nothing to the panel, but read the state afresh anyway.
    const ControlEventFunction event = panelState.controls[index].event;
    void* data = panelState.controls[index].eventData;
    // The new value is stored before the call, so the function finds it when it reads the control.
    // The record passed is the same address addControl returned, which lets the module recognise
    // its control.
    if (event != nullptr) {
        event(&record.objects[index].record, data);
    }
    return true;
}

// ---- PanelHost -----------------------------------------------------------------------------

PanelHost::PanelHost(Host& host) : host_(host), impl_(std::make_unique<Impl>()) {
    PanelServices& panels = impl_->panelTable;
    panels.createPanel = &PanelHostAccess::createPanel;
    panels.destroyPanel = &PanelHostAccess::destroyPanel;
    panels.runModal = &PanelHostAccess::runModal;
    panels.closePanel = &PanelHostAccess::closePanel;
    panels.getPanelAttribute = &PanelHostAccess::getPanelAttribute;
    panels.setPanelAttribute = &PanelHostAccess::setPanelAttribute;
    panels.addControl = &PanelHostAccess::addControl;
    ContextMenuServices& menus = impl_->menuTable;
    menus.createMenu = &PanelHostAccess::createMenu;
    menus.deployMenu = &PanelHostAccess::deployMenu;
    menus.destroyMenu = &PanelHostAccess::destroyMenu;
    // The tables are registered by address. They live in impl_, on the heap, and so stay in one
    // place for as long as this host exists.
    host_.addService(FENNRAKE_SERVICE_PANELS, &impl_->panelTable);
    host_.addService(FENNRAKE_SERVICE_MENUS, &impl_->menuTable);
    // Hosts may be nested: the newest serves the module's calls, and the one before is remembered.
    // They have to go in the reverse order of their making.
    previous_ = PanelHostAccess::current;
    PanelHostAccess::current = this;
}

PanelHost::~PanelHost() {
    if (PanelHostAccess::current == this) {
        PanelHostAccess::current = previous_;
    }
}

// Script and driver exclude each other: setting one drops the other, so the latest setting decides
// the next run. It serves one run only.
void PanelHost::setScript(const DialogScript& script) {
    script_ = script;
    driver_ = nullptr;
}

void PanelHost::setSteps(std::vector<DialogStep> steps) {
    DialogScript script;
    script.steps = std::move(steps);
    setScript(script);
}

void PanelHost::setDriver(std::function<void(PanelHost&)> driver) {
    driver_ = std::move(driver);
    script_.reset();
}

// The panel being run, or outside a run the one made last, even if it has been destroyed. Null
// before the first panel is made.
const PanelState* PanelHost::panel() const {
    if (impl_->running != nullptr) {
        return &impl_->running->state;
    }
    return panels_.empty() ? nullptr : &panels_.back()->state;
}

// Destroyed panels stay in the list, so counting means looking at the flag; anything above 0 after
// the module has finished is a panel it left behind.
int PanelHost::livePanels() const {
    return static_cast<int>(
        std::count_if(panels_.begin(), panels_.end(), [](const auto& p) { return p->state.live; }));
}

int PanelHost::liveControls() const {
    int live = 0;
    for (const auto& p : panels_) {
        // Controls have no destroy call of their own: they count for as long as their panel lives.
        if (p->state.live) {
            live += static_cast<int>(p->state.controls.size());
        }
    }
    return live;
}

int PanelHost::liveMenus() const {
    return static_cast<int>(
        std::count_if(menus_.begin(), menus_.end(), [](const auto& m) { return m->live; }));
}

}  // namespace sim

// ---- Dialog script parsing -------------------------------------------------------------------

namespace sim {
namespace {

// One word of a script line. `quoted` is kept because it changes the meaning in one place: after
// choose, 3 is an index and "3" in quotes is a label.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words; '#' outside quotes ends it. Inside quotes \" and \\ stand for
// themselves. False (with a message) when a quote is left open.
bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& problem) {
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
        Token token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // A backslash escapes a quote or another backslash; before other characters it is
                // an ordinary one and stays in the text, so a path needs no doubling in most
                // places.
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
            // A quote inside a bare word is an ordinary character, while '#' ends the word and
            // then the line: x#y gives the word x. After a closing quote a new word may follow
            // without a space.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '#') {
                token.text += line[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

// Reads a whole number, decimal or hexadecimal, with an optional sign: "-0x10" gives -16. The
// entire text must belong to it, and `out` is left alone on failure.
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
    // Needs a character behind the prefix: a bare "0x" is read as decimal and fails at the x.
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
        // Tested after each digit, so the 64-bit value can't overflow however long the text is.
        // The sign is applied later, which makes the range -2147483647 to 2147483647.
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
    // Reading must have reached the end of the text, so "1.5x" is refused, and so is "1.5" with a
    // space behind it in quotes. Infinite values are refused too.
    if (in.fail() || !in.eof() || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

// The position in this list is the number nthControl counts to: "h" gives 3, the fourth value
// field or toggle. The order here must therefore be the order in which the panel adds its
// controls.
int slotByName(const std::string& name) {
    static const char* const kSlots[] = {"x", "y", "z", "h", "p", "b", "sx", "sy", "sz"};
    const std::string key = lower(name);
    for (int s = 0; s < 9; ++s) {
        if (key == kSlots[s]) {
            return s;
        }
    }
    return -1;
}

// Gives the position of the group's button among those with the same label, by long name, short
// name or number; -1 for anything else.
int groupByName(const std::string& name) {
    const std::string key = lower(name);
    if (key == "position" || key == "pos" || key == "0")
        return 0;
    if (key == "rotation" || key == "rot" || key == "1")
        return 1;
    if (key == "scale" || key == "scl" || key == "2")
        return 2;
    return -1;
}

// Checked while parsing, so a misspelt name is reported with its line before the dialog starts.
bool isEditField(const std::string& name) {
    return name == "Frame" || name == "-" || name == "Shift" || name == "T" || name == "C" ||
           name == "B";
}

// Capitals matter: "c" and "C" are two different buttons, so the name isn't put into lower case as
// elsewhere.
bool isButton(const std::string& name) {
    return name == "c" || name == "C" || name == "p" || name == "P" || name == "o" || name == "t";
}

// Named keys give their control codes, such as 27 for escape, with capitals ignored. The short
// returns use the comma operator: they set the key and yield true.
bool parseKey(const std::string& text, int32_t& key) {
    const std::string name = lower(text);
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
    // A single character stands for itself, digits included: "5" is the key 53, not 5. The cast
    // keeps bytes above 127 positive.
    if (text.size() == 1) {
        key = static_cast<unsigned char>(text[0]);
        return true;
    }
    // Longer texts may give the code as a number: "0x1B" is 27, "17" is 17. Negative codes are
    // refused.
    return parseInteger(text, key) && key >= 0;
}

// Joins the remaining words with single spaces, so spacing between bare words isn't kept; quotes
// preserve it. With no words left the result is empty.
std::string joinFrom(const std::vector<Token>& tokens, size_t first) {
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
bool parseStep(const std::vector<Token>& tokens, DialogStep& step, std::string& problem) {
    // The line must have at least one word; DialogScript::parse sees to that by skipping empty
    // lines.
    const std::string verb = lower(tokens[0].text);
    const size_t n = tokens.size();
    auto need = [&](size_t count, const char* usage) {
        if (n < count) {
            problem = std::string("expected '") + usage + "'";
            return false;
        }
        return true;
    };
    // `count` is the number of words allowed, so tokens[count] is the first one too many and is
    // named in the message.
    auto noMore = [&](size_t count, const char* usage) {
        if (n > count) {
            problem = std::string("unexpected '") + tokens[count].text + "' after '" + usage + "'";
            return false;
        }
        return true;
    };
    if (verb == "confirm" || verb == "cancel") {
        step = verb == "confirm" ? DialogStep::confirm() : DialogStep::cancel();
        // The step is filled in before this check; when it fails the caller drops the step along
        // with the script.
        return noMore(1, verb.c_str());
    }
    if (verb == "type") {
        // Two words are enough: "type Frame" without a text empties the field.
        if (!need(2, "type FIELD TEXT"))
            return false;
        std::string field = tokens[1].text;
        // Only the two long names are accepted in other capitals and put into the form of the
        // label. The one-letter fields must be written exactly.
        if (lower(field) == "frame")
            field = "Frame";
        if (lower(field) == "shift")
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
        // Compared with capitals as written, because the letter becomes the label that findControl
        // looks for.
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
    if (verb == "choose") {
        if (!need(3, "choose POPUP ENTRY"))
            return false;
        const std::string popup = lower(tokens[1].text);
        if (popup != "mode" && popup != "item" && popup != "curve" && popup != "suffix") {
            problem = "unknown control '" + tokens[1].text + "'";
            return false;
        }
        // The two labelled popups get the spelling of their label; "mode" and "item" stay as they
        // are, for popupAddress to translate.
        const std::string name = popup == "curve" ? "Curve" : popup == "suffix" ? "Suffix" : popup;
        int32_t index = -1;
        const std::string entry = joinFrom(tokens, 2);
        // Only one unquoted word made of digits can be an index. An entry whose label is a number
        // is chosen by putting it in quotes.
        const bool digits = !tokens[2].quoted && n == 3 &&
                            entry.find_first_not_of("0123456789") == std::string::npos;
        // Digits too large for an integer, such as 99999999999, aren't an error: they are taken as
        // a label.
        if (digits && parseInteger(entry, index)) {
            step = DialogStep::choose(name, index);
        } else {
            step = DialogStep::chooseLabel(name, entry);
        }
        return true;
    }
    if (verb == "check") {
        if (!need(3, "check BOX on|off"))
            return false;
        std::string box = lower(tokens[1].text);
        // The long names are turned into the letter that stands in brackets at the end of the
        // check box's label, which is what the lookup compares.
        if (box == "includeself")
            box = "s";
        if (box == "applylimits")
            box = "r";
        if (box != "s" && box != "r") {
            problem = "unknown control '" + tokens[1].text + "'";
            return false;
        }
        const std::string state = lower(tokens[2].text);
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
            if (lower(tokens[2].text) != "+modifier") {
                problem = "unexpected '" + tokens[2].text + "' (only +modifier may follow)";
                return false;
            }
            modifier = true;
        }
        step = DialogStep::pressKey(key, modifier);
        // The third word has been examined above, so a fourth is the first that can be too many.
        return noMore(3, "key KEY [+modifier]");
    }
    if (verb == "menu") {
        const char* usage = "menu X Y ENTRY|none [event CODE]";
        if (!need(4, usage))
            return false;
        // These are the values when words are left out: `entry` stays -1 for "none", and the event
        // is the usual one for opening a menu.
        int32_t x = 0, y = 0, entry = -1, event = FENNRAKE_MOUSE_MENU_EVENT;
        if (!parseInteger(tokens[1].text, x) || !parseInteger(tokens[2].text, y)) {
            problem = "menu position must be two integers";
            return false;
        }
        if (lower(tokens[3].text) != "none" &&
            (!parseInteger(tokens[3].text, entry) || entry < 0)) {
            problem = "menu entry must be an index from 0 or none, not '" + tokens[3].text + "'";
            return false;
        }
        if (n > 4) {
            // The optional part is two words or nothing: five words or seven are refused as well
            // as a code that isn't a number.
            if (n != 6 || lower(tokens[4].text) != "event" ||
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

// Returns the whole script or nothing: the first faulty line ends the parsing, with its number in
// the message. An empty text is valid and gives a script without steps, which a run treats as a
// cancel.
std::optional<DialogScript> DialogScript::parse(const std::string& text, std::string* error) {
    DialogScript script;
    int lineNumber = 0;
    size_t start = 0;
    while (start <= text.size()) {
        // find() gives npos when no line break follows; min() turns that into the end of the text,
        // so the last line needs no break.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        ++lineNumber;
        start = end + 1;
        std::vector<Token> tokens;
        std::string problem;
        DialogStep step;
        if (!tokenize(line, tokens, problem) ||
            (!tokens.empty() && !parseStep(tokens, step, problem))) {
            if (error != nullptr) {
                *error = "line " + std::to_string(lineNumber) + ": " + problem;
            }
            return std::nullopt;
        }
        // Empty lines and comments add no step but have been counted, so the numbers match what an
        // editor shows.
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

// ---- Label decoding ------------------------------------------------------------------------

namespace {

// Shift-JIS (code page 932) codes of the characters in the module's Japanese labels and
// messages, with their Unicode code points. Sorted by code.
const std::pair<uint16_t, uint32_t> kShiftJis[] = {
    {0x815B, 0x30FC}, {0x817D, 0x00B1}, {0x82A0, 0x3042}, {0x82A2, 0x3044}, {0x82A6, 0x3048},
    {0x82AA, 0x304C}, {0x82B7, 0x3059}, {0x82B9, 0x305B}, {0x82C2, 0x3064}, {0x82C4, 0x3066},
    {0x82C5, 0x3067}, {0x82C8, 0x306A}, {0x82C9, 0x306B}, {0x82DC, 0x307E}, {0x82E0, 0x3082},
    {0x82E8, 0x308A}, {0x82F0, 0x3092}, {0x82F1, 0x3093}, {0x8341, 0x30A2}, {0x8343, 0x30A4},
    {0x834C, 0x30AD}, {0x8365, 0x30C6}, {0x8380, 0x30E0}, {0x88C8, 0x4EE5}, {0x88CD, 0x56F2},
    {0x88EA, 0x4E00}, {0x89F0, 0x89E3}, {0x89F1, 0x56DE}, {0x8A4A, 0x958B}, {0x8AEE, 0x57FA},
    {0x8AFA, 0x671F}, {0x8B41, 0x5E30}, {0x8CC0, 0x9650}, {0x8CF8, 0x52B9}, {0x8E6E, 0x59CB},
    {0x8E77, 0x6307}, {0x8EA9, 0x81EA}, {0x8EB2, 0x8EF8}, {0x8F49, 0x7D42}, {0x8F89, 0x521D},
    {0x8F9C, 0x9664}, {0x8FDB, 0x8C61}, {0x8FE3, 0x4E0A}, {0x9067, 0x8EAB}, {0x90A7, 0x5236},
    {0x914F, 0x524D}, {0x9153, 0x5168}, {0x9166, 0x7D20}, {0x91CE, 0x5BFE}, {0x926C, 0x5024},
    {0x92B4, 0x8D85}, {0x92E8, 0x5B9A}, {0x934B, 0x9069}, {0x93AF, 0x540C}, {0x93FC, 0x5165},
    {0x94CD, 0x7BC4}, {0x954B, 0x5FC5}, {0x959C, 0x5FA9}, {0x967B, 0x672C}, {0x96A2, 0x672A},
    {0x974C, 0x6709}, {0x9770, 0x7528}, {0x9776, 0x8981}, {0x97B9, 0x4E86}, {0x97CD, 0x529B},
};

// Looks at the pattern of the bytes: a leading byte tells how many continuation bytes must follow.
// Plain ASCII passes. The Shift-JIS pair 0x82 0xA0 fails at once, as 0x82 can't begin a character
// in UTF-8.
bool isUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
        } else {
            return false;
        }
        // Continuation bytes have the form 10xxxxxx; a text that stops in the middle of a
        // character fails too.
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= bytes.size() ||
                (static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

// Writes one to three bytes, enough for code points up to 0xFFFF, which covers the table and the
// half-width katakana. 0x3042 becomes 0xE3 0x81 0x82.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string decodeLabel(const std::string& bytes) {
    // Text that already is UTF-8, plain ASCII included, is returned unchanged, so both kinds of
    // label can be passed in.
    if (isUtf8(bytes)) {
        return bytes;
    }
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c >= 0xA1 && c <= 0xDF) {
            // The single bytes 0xA1 to 0xDF follow the order of the Unicode block: 0xB1 gives
            // 0xFF71.
            appendUtf8(out, 0xFF61 + (c - 0xA1u));  // half-width katakana
        } else if (i + 1 < bytes.size()) {
            // The two bytes make the table's key: 0x82 and 0xA0 give 0x82A0, which is found with
            // 0x3042.
            const auto code =
                static_cast<uint16_t>(c << 8 | static_cast<unsigned char>(bytes[i + 1]));
            // The second byte is used up even if the pair isn't in the table, so an unknown
            // character gives one '?' and the next one is read from its proper start.
            ++i;
            const auto* end = std::end(kShiftJis);
            // A binary search, which works only while the table stays sorted by its first column;
            // a new entry has to go in its place, not at the end.
            const auto* found = std::lower_bound(std::begin(kShiftJis), end, code,
                                                 [](const std::pair<uint16_t, uint32_t>& entry,
                                                    uint16_t key) { return entry.first < key; });
            if (found != end && found->first == code) {
                appendUtf8(out, found->second);
            } else {
                out += '?';
            }
        } else {
            // A leading byte at the very end has no partner and becomes a question mark.
            out += '?';
        }
    }
    return out;
}

// ---- SVG rendering -------------------------------------------------------------------------

namespace {

constexpr int kControlHeight = 18;
// An estimated width in pixels, since no font is measured here; labels and edit fields are laid
// out from it.
constexpr int kCharWidth = 7;

void svgText(std::ostringstream& out, int x, int y, const std::string& text, const char* colour,
             const char* anchor = "start") {
    // `y` is the baseline of the text, not its top. The text is escaped, as labels and values may
    // contain characters that have a meaning in XML.
    out << "<text x=\"" << x << "\" y=\"" << y << "\" fill=\"" << colour << "\" text-anchor=\""
        << anchor << "\">" << escapeXml(text) << "</text>\n";
}

void svgBox(std::ostringstream& out, int x, int y, int w, int h, const char* fill,
            const char* stroke) {
    out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << w << "\" height=\"" << h
        << "\" fill=\"" << fill << "\" stroke=\"" << stroke << "\"/>\n";
}

// Draws one control at the position the module set, relative to the panel's inside; renderSvg's
// surrounding group moves it below the title bar.
void renderControl(std::ostringstream& out, const ControlState& control) {
    const char* ink = control.ghosted ? "#a0a0a0" : "#202020";
    const char* frame = control.ghosted ? "#c8c8c8" : "#606060";
    const char* field = control.ghosted ? "#eeeeee" : "#ffffff";
    const std::string label = decodeLabel(control.label.value_or(""));
    const int x = control.x;
    const int y = control.y;
    const int baseline = y + 13;
    // Labels stand before their control, as the host draws them.
    const int labelWidth = label.empty() ? 0 : static_cast<int>(label.size()) * kCharWidth / 2 + 4;
    out << "<g class=\"" << control.kind << "\" data-order=\"" << control.order << "\"";
    if (control.ghosted) {
        out << " opacity=\"0.8\"";
    }
    out << ">\n";
    if (control.kind == "BorderControl") {
        out << "<line x1=\"" << x << "\" y1=\"" << y + 2 << "\" x2=\"" << x + control.width
            << "\" y2=\"" << y + 2 << "\" stroke=\"" << frame << "\"/>\n";
    } else if (control.kind == "TextControl") {
        svgText(out, x, baseline, label, ink);
    } else if (control.kind == "ButtonControl" || control.kind == "BoolButtonControl") {
        // A plain button has no state to show, so only a BoolButtonControl can appear pressed,
        // with a dark fill and white label.
        const bool on = control.kind == "BoolButtonControl" && control.integer != 0;
        svgBox(out, x, y, 16, kControlHeight,
               on ? (control.ghosted ? "#b8c8d8" : "#4a7ab0") : field, frame);
        svgText(out, x + 8, baseline, label, on ? "#ffffff" : ink, "middle");
    } else if (control.kind == "BoolControl") {
        const int w = control.widthSet.value_or(100);
        svgBox(out, x, y + 3, 12, 12, field, frame);
        if (control.integer != 0) {
            svgText(out, x + 6, baseline, "x", ink, "middle");
        }
        // A check box has its label to the right of the box, unlike the fields below.
        svgText(out, x + 16, baseline, label, ink);
        (void)w;
    } else {
        int w = 60;
        if (control.kind == "EditControl") {
            // An edit field's width is given in characters, a popup's in pixels: an edit width of
            // 10 gives 76, a popup width of 80 stays 80. The value fields keep 60.
            w = control.width * kCharWidth + 6;
        } else if (control.kind == "PopupControl") {
            w = control.widthSet.value_or(control.width);
        }
        // The box moves right to make room for its label. The estimate counts the bytes of the
        // decoded label: 10 bytes give 10 * 7 / 2 + 4 = 39 pixels.
        const int boxX = x + labelWidth;
        if (!label.empty()) {
            svgText(out, boxX - 3, baseline, label, ink, "end");
        }
        svgBox(out, boxX, y, w, kControlHeight, field, frame);
        // A popup shows one of the module's own texts, which may be in Shift-JIS like a label, so
        // the value is decoded too.
        svgText(out, boxX + 3, baseline, decodeLabel(control.valueText()), ink);
    }
    out << "</g>\n";
}

}  // namespace

std::string PanelHost::renderSvg(const PanelState& panel) {
    // A size the module hasn't set is replaced by a fixed one, so the picture is never without an
    // area.
    const int width = panel.width > 0 ? panel.width : 362;
    const int height = panel.height > 0 ? panel.height : 226;
    const int titleHeight = 20;
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width + 2 << "\" height=\""
        << height + titleHeight + 2 << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svgBox(out, 1, 1, width, height + titleHeight, "#dcdcdc", "#404040");
    svgBox(out, 1, 1, width, titleHeight, "#505a6e", "#404040");
    svgText(out, 8, 15, panel.title, "#ffffff");
    // Moves the origin to the inside of the frame, below the title bar: a control at 10, 10 is
    // drawn at 11, 31.
    out << "<g transform=\"translate(1," << titleHeight + 1 << ")\">\n";
    // Drawn in the order they were added, so a later control covers an earlier one where they
    // overlap.
    for (const ControlState& control : panel.controls) {
        renderControl(out, control);
    }
    out << "</g>\n</svg>\n";
    return out.str();
}

}  // namespace sim
