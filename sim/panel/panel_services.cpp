// "LWPanelServices": creating and destroying panels, their attributes, adding controls, and
// the modal run's entry points (runModal hands the run to dialog_runner.cpp).
#include "sim/panel/panel_host_parts.h"

namespace sim {

namespace {

// Longest descriptor list the host copies; a list without its end stops here. The item popup
// lists every selected item, and a host may report a selection of 100,000 items and more.
constexpr size_t kMaxListEntries = size_t{1} << 20;

// What a panel entry point begins with: the current panel host, and the live panel behind the
// handle (null, with a violation, for a bad handle).
PanelRecord* enterPanel(PanelHost::Impl*& host, PanelHandle handle, const char* operation) {
    // The host is set before the handle is checked, so a null result can come with or without a
    // host. Callers test the record alone: a record that is not null means that the host is not
    // null either.
    host = currentPanelHost();
    return host != nullptr ? host->checkedPanel(handle, operation) : nullptr;
}

// The handle is the address of the heap record itself. The host owns the record through a smart
// pointer, so the address stays the same when the list of panels grows.
PanelHandle createPanel(const char* title, void*) {
    PanelHost::Impl* host = currentPanelHost();
    if (host == nullptr || host->failPanelCreation) {
        return nullptr;
    }
    auto record = std::make_unique<PanelRecord>();
    // A null title is reported, but the panel is still made, with an empty title, and the caller
    // gets a usable handle.
    if (title == nullptr) {
        host->violation("createPanel: null title");
    } else {
        record->state.title = title;
    }
    host->panels.push_back(std::move(record));
    return reinterpret_cast<PanelHandle>(host->panels.back().get());
}

// Nothing is freed here. The record stays in the host's list with its live flags cleared, on the
// panel and on its controls, so that its last state can still be read afterwards.
void destroyPanel(PanelHandle handle) {
    PanelHost::Impl* host = nullptr;
    PanelRecord* record = enterPanel(host, handle, "destroyPanel");
    if (record == nullptr) {
        return;
    }
    // The violation does not stop the call: the panel is marked dead all the same, and the state
    // of the run is left as it is.
    if (host->run.panel == record) {
        host->violation("destroyPanel: panel destroyed during its own modal run");
    }
    record->state.live = false;
    for (ControlState& control : record->state.controls) {
        control.live = false;
    }
}

// The result is 0 both for a bad handle and for a refused run, so the caller cannot tell these two
// cases apart by the value.
int32_t runModal(PanelHandle handle, int32_t flags) {
    PanelHost::Impl* host = nullptr;
    PanelRecord* record = enterPanel(host, handle, "runModal");
    if (record == nullptr) {
        return 0;
    }
    // The host has a single run state, so a second run is refused even when it is for another
    // panel.
    if (host->run.panel != nullptr) {
        host->violation("runModal: a modal run is already going on");
        return 0;
    }
    return runDialog(*host, *record, flags);
}

// Ends the modal run of this panel as confirmed.
void closePanel(PanelHandle handle) {
    // This only sets flags and returns to its caller. Calling it for a panel that is not the
    // running one changes nothing and is not reported.
    PanelHost::Impl* host = nullptr;
    PanelRecord* record = enterPanel(host, handle, "closePanel");
    if (record != nullptr && host->run.panel == record) {
        host->run.ended = true;
        host->run.confirmed = true;
    }
}

// For every tag the value pointer is taken as the address of an int32_t, so the caller must
// provide room for one. Function and user data tags cannot be read back here: they end in the
// default case.
void getPanelAttribute(PanelHandle handle, int32_t tag, void* value) {
    PanelHost::Impl* host = nullptr;
    PanelRecord* record = enterPanel(host, handle, "getPanelAttribute");
    if (record == nullptr) {
        return;
    }
    // This test has to come before the switch, because the default case writes through the pointer
    // too.
    if (value == nullptr) {
        host->violation("getPanelAttribute: null value pointer");
        return;
    }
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
        case PanelTagModifiers:
            *out = state.modifiers;
            break;
        default:
            host->violation("getPanelAttribute: unknown tag " + std::to_string(tag));
            *out = 0;
            break;
    }
}

// The value has two meanings. For the four position and size tags it points to an int32_t, which
// is read at once; for the function and user data tags the pointer itself is the value that is
// stored.
void setPanelAttribute(PanelHandle handle, int32_t tag, void* value) {
    PanelHost::Impl* host = nullptr;
    PanelRecord* record = enterPanel(host, handle, "setPanelAttribute");
    if (record == nullptr) {
        return;
    }
    PanelState& state = record->state;
    // The range test relies on the left, top, width and height tags being consecutive numbers (0
    // to 3). Null is refused for these alone, since they are dereferenced; for the other known
    // tags null is a valid value that clears the entry.
    const bool integerTag = tag >= PanelTagLeft && tag <= PanelTagHeight;
    if (integerTag && value == nullptr) {
        host->violation("setPanelAttribute: null value pointer for tag " + std::to_string(tag));
        return;
    }
    switch (tag) {
        case PanelTagLeft:
            state.left = *static_cast<int32_t*>(value);
            // The flag tells a position of 0 that the module asked for from the initial 0.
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
            host->violation("setPanelAttribute: unknown tag " + std::to_string(tag));
            break;
    }
}

// Each control gets two entries: its ControlState, which holds the values, and a ControlObject,
// whose embedded record is what the caller receives. The two lists grow together, and a refused
// call adds to neither.
ControlRecord* addControl(PanelHandle handle, const char* kind, const ControlDescriptor* descriptor,
                          const char* label) {
    PanelHost::Impl* host = nullptr;
    PanelRecord* record = enterPanel(host, handle, "addControl");
    if (record == nullptr) {
        return nullptr;
    }
    // Checking the kind first also guarantees that it is not null when the next message appends
    // it.
    if (kind == nullptr || controlKind(kind) == nullptr) {
        host->violation(std::string("addControl: unknown kind ") + (kind ? kind : "(null)"));
        return nullptr;
    }
    if (descriptor == nullptr) {
        host->violation(std::string("addControl: null descriptor for ") + kind);
        return nullptr;
    }
    ControlState state;
    // The size before the addition equals the index stored in the object below: the third control
    // gets order 2 and index 2.
    state.order = static_cast<int32_t>(record->state.controls.size());
    state.kind = kind;
    state.type = descriptor->type;
    state.width = descriptor->width;
    state.height = descriptor->height;
    // A null list and a list with no entries both leave items empty; only this flag keeps them
    // apart.
    state.hasItems = descriptor->items != nullptr;
    if (descriptor->items != nullptr) {
        for (size_t i = 0; descriptor->items[i] != nullptr; ++i) {
            // The end is looked for before the limit, so a list of exactly kMaxListEntries entries
            // passes. One entry more is reported, and the control is still added with the entries
            // copied so far.
            if (i == kMaxListEntries) {
                host->violation("addControl: item list without an end");
                break;
            }
            // Each string is copied, so the module may release its list after the call.
            state.items.emplace_back(descriptor->items[i]);
        }
    }
    // A null label stays nullopt while "" becomes an empty label. The lookups in panel_state.cpp
    // treat the two as different.
    if (label != nullptr) {
        state.label = std::string(label);
    }
    record->state.controls.push_back(std::move(state));
    // The object refers to its state by index and not by pointer, because the vector of states may
    // move its elements when it grows.
    ControlObject object{};
    object.record = controlEntries();
    object.panel = record;
    object.index = record->state.controls.size() - 1;
    record->objects.push_back(object);
    // The caller receives a pointer into the list of objects, so that list must keep its elements
    // in place as controls are added.
    ControlRecord* result = &record->objects.back().record;
    host->controls.insert(result);
    return result;
}

}  // namespace

// The functions find their host through currentPanelHost() at each call, so the table holds no
// host of its own. Entries not named here are left untouched.
void fillPanelServices(PanelServices& table) {
    table.createPanel = &createPanel;
    table.destroyPanel = &destroyPanel;
    table.runModal = &runModal;
    table.closePanel = &closePanel;
    table.getPanelAttribute = &getPanelAttribute;
    table.setPanelAttribute = &setPanelAttribute;
    table.addControl = &addControl;
}

}  // namespace sim
