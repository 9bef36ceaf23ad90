// The entries of every control the panel services hand out: draw (normal or ghosted), and get
// and set of its attributes and its value.
#include <algorithm>
#include <cstring>

#include "sim/panel/panel_host_parts.h"

namespace sim {

namespace {

// The second column is the value type a record must carry to read or write the control's value.
// The -1 entries hold no value, and checkedValueType recognises them by the sign, so a real value
// type must not be negative.
const ControlKind kKinds[] = {
    {"PopupControl", ValueTypeInteger},      {"EditControl", ValueTypeText},
    {"FloatControl", ValueTypeFloat},        {"ButtonControl", -1},
    {"BoolButtonControl", ValueTypeInteger}, {"BorderControl", -1},
    {"BoolControl", ValueTypeInteger},       {"TextControl", -1},
};

// The control behind a record of a live panel, or null (with a violation).
ControlObject* enterControl(PanelHost::Impl*& host, ControlRecord* record, const char* operation) {
    // The host is handed back through the reference before the record is checked, so a caller that
    // gets an object can report later violations through it. With no current host the result is
    // null, and callers return before touching the host.
    host = currentPanelHost();
    return host != nullptr ? host->checkedControl(record, operation) : nullptr;
}

// Changes the same ghosted state that the flags tag reads and writes, so a draw call shows up in a
// later get. An unknown mode leaves the state as it was.
void drawControl(ControlRecord* record, int32_t mode) {
    PanelHost::Impl* host = nullptr;
    ControlObject* object = enterControl(host, record, "draw");
    if (object == nullptr) {
        return;
    }
    ControlState& state = object->panel->state.controls[object->index];
    if (mode == DrawNormal) {
        state.ghosted = false;
    } else if (mode == DrawGhosted) {
        state.ghosted = true;
    } else {
        host->violation("draw: unknown mode " + std::to_string(mode));
    }
}

// The value type the control holds under tag 4, when the record asks for it; otherwise a
// violation of `operation` and -1.
int32_t checkedValueType(PanelHost::Impl& host, const ControlState& state, const ValueRecord* value,
                         const char* operation) {
    // The control's kind decides the type and the record must agree: a "BoolControl" asked with
    // ValueTypeText is a violation and yields -1, with no conversion tried.
    const int32_t type = controlKind(state.kind)->valueType;
    if (type < 0) {
        host.violation(std::string(operation) + ": " + state.kind + " holds no value");
        return -1;
    }
    if (value->type != type) {
        host.violation(std::string(operation) + ": value type " + std::to_string(value->type) +
                       " for " + state.kind);
        return -1;
    }
    return type;
}

// Each rejected request leaves the caller's record unchanged. The record's type is checked for the
// value tag only; the attribute tags write their field without looking at it.
void getControl(ControlRecord* record, int32_t tag, ValueRecord* value) {
    PanelHost::Impl* host = nullptr;
    ControlObject* object = enterControl(host, record, "get");
    if (object == nullptr) {
        return;
    }
    if (value == nullptr) {
        host->violation("get: null value record");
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
            // A width the module has set wins; until then the control's own width is reported.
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
            // Focus is kept once on the panel, as the order of the focused control, so moving it
            // needs no clearing on the control that had it.
            value->integer = panelState.focus == state.order ? 1 : 0;
            return;
        case ControlTagValue:
            break;
        default:
            host->violation("get: unknown tag " + std::to_string(tag));
            return;
    }
    const int32_t type = checkedValueType(*host, state, value, "get");
    if (type == ValueTypeInteger) {
        value->integer = state.integer;
    } else if (type == ValueTypeFloat) {
        value->at8.number = state.number;
    } else if (type == ValueTypeText) {
        // The size must be at least 1 before one is subtracted below, since 0 would wrap to a huge
        // unsigned room.
        if (value->at8.text == nullptr || value->bufferSize <= 0) {
            host->violation("get: text value without a buffer");
            return;
        }
        // At most size - 1 bytes and the ending zero, as a real panel copies into a buffer.
        const size_t room = static_cast<size_t>(value->bufferSize) - 1;
        // With a buffer of 8 and a text of 10 bytes, room and length are 7 and the zero goes to
        // index 7. A buffer of 1 receives just the zero.
        const size_t length = std::min(room, state.text.size());
        std::memcpy(value->at8.text, state.text.data(), length);
        value->at8.text[length] = '\0';
    }
}

// Stores into the panel state only; the control's event function is not called from here, so a
// module can set values inside its own event function without re-entering it.
void setControl(ControlRecord* record, int32_t tag, ValueRecord* value) {
    PanelHost::Impl* host = nullptr;
    ControlObject* object = enterControl(host, record, "set");
    if (object == nullptr) {
        return;
    }
    if (value == nullptr) {
        host->violation("set: null value record");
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
            state.widthSet = value->integer;
            return;
        case ControlTagFlags:
            // Only the ghosted bit is kept. Other bits are dropped, and a later get won't return
            // them.
            state.ghosted = (value->integer & FENNRAKE_CONTROL_GHOSTED) != 0;
            return;
        case ControlTagEventFunction:
            state.event = reinterpret_cast<ControlEventFunction>(value->at8.pointer);
            return;
        case ControlTagEventData:
            state.eventData = value->at8.pointer;
            return;
        case ControlTagFocus:
            panelState.focus = state.order;
            return;
        case ControlTagValue:
            break;
        default:
            host->violation("set: unknown tag " + std::to_string(tag));
            return;
    }
    const int32_t type = checkedValueType(*host, state, value, "set");
    if (type == ValueTypeInteger) {
        state.integer = value->integer;
    } else if (type == ValueTypeFloat) {
        state.number = value->at8.number;
    } else if (type == ValueTypeText) {
        if (value->at8.text == nullptr) {
            host->violation("set: null text");
            return;
        }
        // Copies up to the ending zero, so the module may reuse its buffer afterwards; bufferSize
        // is not consulted when setting.
        state.text = value->at8.text;
    }
}

}  // namespace

// Matches the exact, case-sensitive name. The result points into the static table, so it stays
// valid and must not be freed; an unknown kind gives null.
const ControlKind* controlKind(const std::string& kind) {
    for (const ControlKind& info : kKinds) {
        if (kind == info.kind) {
            return &info;
        }
    }
    return nullptr;
}

ControlRecord controlEntries() {
    // Value-initialised so that fields not assigned here start as zero. The functions are the same
    // for all controls; the record address passed to them tells which control is meant.
    ControlRecord entries{};
    entries.draw = &drawControl;
    entries.get = &getControl;
    entries.set = &setControl;
    return entries;
}

}  // namespace sim
