// The keying dialog's control access, its control event functions and its key function: the
// rules that keep the frame fields valid, the enabling of controls by mode and by curve, the
// toggles, the shortcut buttons and the hotkeys.
#include <cmath>
#include <cstring>

#include "keying/dialog_state.h"
#include "keying/settings.h"
#include "module/text.h"

namespace fennrake {

// ---- Control access ----------------------------------------------------------------------

KeyingDialog* dialogFromPanelData(void* userData) {
    // The panel's user data is the services table, and the table's own userData points to the
    // dialog. runKeyingDialog resets that pointer to null after the run, so callers must handle a
    // null result.
    const auto* services = static_cast<const PanelServices*>(userData);
    return services == nullptr ? nullptr : static_cast<KeyingDialog*>(services->userData);
}

// The size passed on includes the closing zero, so "0.0" is sent as 4 bytes. The text itself must
// not be null, since its length is measured here.
void setControlText(ControlRecord* control, const char* text) {
    if (control == nullptr) {
        return;
    }
    ValueRecord value{};
    value.type = ValueTypeText;
    value.at8.text = const_cast<char*>(text);
    value.bufferSize = static_cast<int32_t>(std::strlen(text) + 1);
    control->set(control, ControlTagValue, &value);
}

void readControlText(ControlRecord* control, char* out, size_t size) {
    // Without a single byte of room there is nowhere to put the closing zero, and size - 1 below
    // would wrap.
    if (size == 0) {
        return;
    }
    // Emptying the buffer first gives a missing control, or one that writes nothing, an empty text
    // instead of leftover bytes.
    out[0] = '\0';
    if (control == nullptr) {
        return;
    }
    ValueRecord value{};
    value.type = ValueTypeText;
    value.at8.text = out;
    value.bufferSize = static_cast<int32_t>(size);
    control->get(control, ControlTagValue, &value);
    // Whatever the host wrote, the text ends inside the buffer.
    out[size - 1] = '\0';
}

void setControlInteger(ControlRecord* control, int32_t integer) {
    setControlTagInteger(control, ControlTagValue, integer);
}

// A missing control reads as 0, which callers see as an unset toggle or as the first entry of a
// popup.
int32_t readControlInteger(ControlRecord* control) {
    if (control == nullptr) {
        return 0;
    }
    ValueRecord value{};
    value.type = ValueTypeInteger;
    control->get(control, ControlTagValue, &value);
    return value.integer;
}

void setControlNumber(ControlRecord* control, double number) {
    if (control == nullptr) {
        return;
    }
    ValueRecord value{};
    value.type = ValueTypeFloat;
    value.at8.number = number;
    control->set(control, ControlTagValue, &value);
}

double readControlNumber(ControlRecord* control) {
    if (control == nullptr) {
        return 0.0;
    }
    ValueRecord value{};
    value.type = ValueTypeFloat;
    control->get(control, ControlTagValue, &value);
    return value.at8.number;
}

void setControlPointer(ControlRecord* control, int32_t tag, void* pointer) {
    if (control == nullptr) {
        return;
    }
    ValueRecord value{};
    value.type = ValueTypePointer;
    value.at8.pointer = pointer;
    control->set(control, tag, &value);
}

// The tag selects what the integer means, so this one call serves values, positions, widths and
// focus alike.
void setControlTagInteger(ControlRecord* control, int32_t tag, int32_t integer) {
    if (control == nullptr) {
        return;
    }
    ValueRecord value{};
    value.type = ValueTypeInteger;
    value.integer = integer;
    control->set(control, tag, &value);
}

void drawEnabled(ControlRecord* control, bool enabled) {
    if (control != nullptr) {
        control->draw(control, enabled ? DrawNormal : DrawGhosted);
    }
}

bool isGhosted(ControlRecord* control) {
    // A missing control counts as ghosted, so the hotkeys that ask here first leave it alone.
    if (control == nullptr) {
        return true;
    }
    ValueRecord value{};
    value.type = ValueTypeInteger;
    control->get(control, ControlTagFlags, &value);
    return (value.integer & FENNRAKE_CONTROL_GHOSTED) != 0;
}

// The number is returned as parsed, not held to the frame limits. Callers that need a bounded
// value write it back through setFrameField and read again, as settleStartFrame does.
int32_t readFrameField(ControlRecord* field) {
    char text[kFieldTextSize];
    readControlText(field, text, sizeof text);
    return parseLeadingInteger(text);
}

// Takes 64 bits so that callers can add a step to a 32-bit frame first and have the sum bounded
// here instead of overflowing.
void setFrameField(ControlRecord* field, int64_t n) {
    if (n < -kFrameLimit) {
        n = -kFrameLimit;
    } else if (n > kFrameLimit) {
        n = kFrameLimit;
    }
    TextBuilder<16> text;
    text.appendInteger(n);
    setControlText(field, text.c_str());
}

double readNumberField(ControlRecord* field) {
    char text[kFieldTextSize];
    readControlText(field, text, sizeof text);
    const double value = parseLeadingDouble(text);
    // "1e999" reads as infinity: such a value would spoil every key it reached.
    return std::isfinite(value) ? value : 0.0;
}

// ---- Shared operations -------------------------------------------------------------------

namespace {

int32_t currentMode(KeyingDialog& dialog) {
    return readControlInteger(dialog.modePopup);
}

// The position of "TCB" in the dialog's curve list, counted from 0. It must follow that list if
// the entries are reordered.
constexpr int32_t kCurveTcb = 1;

// Any nonzero reading counts as on and becomes 0, so the box goes back to plain 0 and 1.
void flipCheckBox(ControlRecord* box) {
    setControlInteger(box, readControlInteger(box) != 0 ? 0 : 1);
}

void giveFocus(ControlRecord* control) {
    setControlTagInteger(control, ControlTagFocus, 0);
}

}  // namespace

// The start field was changed, so it wins and the end field gives way. With start 20 and end 15
// the end becomes 21; an end already later than the start is untouched. At the upper limit the end
// is held there too, which leaves both equal, and validateChoices refuses equal frames in a range
// mode.
void settleStartFrame(ControlRecord* startField, ControlRecord* endField) {
    setFrameField(startField, readFrameField(startField));
    // Read again after the write, so the comparison uses the bounded number the field now shows
    // rather than the one first entered.
    const int32_t start = readFrameField(startField);
    if (readFrameField(endField) <= start) {
        setFrameField(endField, static_cast<int64_t>(start) + 1);
    }
}

// The mirror of settleStartFrame: the end wins and the start moves. With end 10 and start 10 the
// start becomes 9.
void settleEndFrame(ControlRecord* endField, ControlRecord* startField) {
    setFrameField(endField, readFrameField(endField));
    const int32_t end = readFrameField(endField);
    if (readFrameField(startField) >= end) {
        setFrameField(startField, static_cast<int64_t>(end) - 1);
    }
}

// The shift has no partner field to keep in order, so it is only rewritten as a bounded number.
// Zero and negative shifts are kept.
void settleShift(ControlRecord* shiftField) {
    setFrameField(shiftField, readFrameField(shiftField));
}

// The three number fields and the "t" button follow the curve popup alone. In range modes
// applyModeRule ghosts them without calling this.
void applyCurveRule(KeyingDialog& dialog) {
    const bool tcb = readControlInteger(dialog.curve) == kCurveTcb;
    drawEnabled(dialog.tension, tcb);
    drawEnabled(dialog.continuity, tcb);
    drawEnabled(dialog.bias, tcb);
    drawEnabled(dialog.tensionButton, tcb);
}

// Derives the enabled state of the mode-dependent controls from the popup's present value. It
// therefore has to run after each change of mode, and once before the panel is first shown.
void applyModeRule(KeyingDialog& dialog) {
    const int32_t mode = currentMode(dialog);
    const int channels = dialog.context->channelCount;
    // Stopping at the item's channel count matters for six-channel items: their scale rows were
    // ghosted before this runs and must not be enabled again in a value mode.
    for (int s = 0; s < channels && s < kSlotCount; ++s) {
        drawEnabled(dialog.rows[s].valueField, isValueMode(mode));
    }
    if (isRangeMode(mode)) {
        drawEnabled(dialog.tension, false);
        drawEnabled(dialog.continuity, false);
        drawEnabled(dialog.bias, false);
        drawEnabled(dialog.curve, false);
        drawEnabled(dialog.tensionButton, false);
    } else {
        // Leaving a range mode enables the popup first and then lets the chosen curve decide about
        // its fields, so they do not come back for a curve other than "TCB".
        drawEnabled(dialog.curve, true);
        applyCurveRule(dialog);
    }
    const bool range = isRangeMode(mode);
    drawEnabled(dialog.endField, range);
    drawEnabled(dialog.currentEndButton, range);
    drawEnabled(dialog.previewEndButton, range);
    const bool shift = isSequenceCopyMode(mode);
    drawEnabled(dialog.shiftField, shift);
    drawEnabled(dialog.zeroShiftButton, shift);
    // An index that matches no named mode, such as -1, fails the comparisons below, so those
    // controls are ghosted.
    const auto keyingMode = static_cast<KeyingMode>(mode);
    // These are the same three modes in which needsTwoItems looks at the choice. A further mode
    // that honours it has to be added in both places.
    drawEnabled(dialog.includeSelf, keyingMode == KeyingMode::Copy ||
                                        keyingMode == KeyingMode::CopySequence ||
                                        keyingMode == KeyingMode::AddExtra);
    drawEnabled(dialog.suffix, keyingMode == KeyingMode::CopyFindPair ||
                                   keyingMode == KeyingMode::CopyFindPairSequence);
    drawEnabled(dialog.itemPopup, keyingMode == KeyingMode::SetValue);
}

// Bits 0 to 2 of groupToggles remember the last state given to each group, and the button and its
// hotkey share them. The rows are not consulted: the first press turns all three on even if some
// were already on. Group 1 uses bit 1 and sets slots 3, 4 and 5.
void toggleGroupTarget(KeyingDialog& dialog, int group) {
    dialog.groupToggles ^= 1u << group;
    const int32_t on = (dialog.groupToggles >> group) & 1u;
    // All three rows are set even for a scale group the item lacks. storeChoices reads only as
    // many rows as there are channels, so the extra ones have no effect.
    for (int s = 3 * group; s < 3 * group + 3; ++s) {
        setControlInteger(dialog.rows[s].target, on);
    }
}

void toggleGroupReverse(KeyingDialog& dialog, int group) {
    // Reversal uses bits 3 to 5, next to the target bits, so the two toggles of a group do not
    // disturb each other. Group 2 flips bit 5 and sets slots 6 to 8.
    dialog.groupToggles ^= 1u << (3 + group);
    const int32_t on = (dialog.groupToggles >> (3 + group)) & 1u;
    for (int s = 3 * group; s < 3 * group + 3; ++s) {
        setControlInteger(dialog.rows[s].reverse, on);
    }
}

// Alternates between "1.0" and "0.0" by its own bit, whatever number was typed in between. The
// first press in a run gives "1.0".
void toggleTension(KeyingDialog& dialog) {
    dialog.groupToggles ^= kTensionBit;
    setControlText(dialog.tension, (dialog.groupToggles & kTensionBit) != 0 ? "1.0" : "0.0");
}

// Brings back the frames stored when a dialog was last confirmed. A new dialog does not start with
// them: it presets the current frame, the one after it and a shift of 0.
void restoreFrames(KeyingDialog& dialog) {
    const KeyingSettings& settings = keyingSettings();
    setFrameField(dialog.startField, settings.startFrame);
    setFrameField(dialog.endField, settings.endFrame);
    setFrameField(dialog.shiftField, settings.frameShift);
}

// Likewise recalls the stored toggles, where a new dialog starts with every row off.
void restoreToggles(KeyingDialog& dialog) {
    const KeyingSettings& settings = keyingSettings();
    for (int s = 0; s < dialog.context->channelCount && s < kSlotCount; ++s) {
        setControlInteger(dialog.rows[s].target, settings.target(s) ? 1 : 0);
        setControlInteger(dialog.rows[s].reverse, settings.reverse(s) ? 1 : 0);
    }
}

void takeCurrentStart(KeyingDialog& dialog) {
    setFrameField(dialog.startField, dialog.currentFrame);
    // Settling afterwards moves an end frame that is no longer later: with current frame 40 and
    // end 30, the end becomes 41.
    settleStartFrame(dialog.startField, dialog.endField);
}

void takeCurrentEnd(KeyingDialog& dialog) {
    setFrameField(dialog.endField, dialog.currentFrame);
    // Here the start gives way: with current frame 40 and start 50, the start becomes 39.
    settleEndFrame(dialog.endField, dialog.startField);
}

void takePreviewStart(KeyingDialog& dialog) {
    // Read from the host's state at each press, unlike the current frame, which is taken once when
    // the dialog is set up.
    setFrameField(dialog.startField, dialog.context->interfaceState->previewFirstFrame);
    settleStartFrame(dialog.startField, dialog.endField);
}

void takePreviewEnd(KeyingDialog& dialog) {
    setFrameField(dialog.endField, dialog.context->interfaceState->previewLastFrame);
    settleEndFrame(dialog.endField, dialog.startField);
}

// The context holds rotations in radians while the fields show degrees, so slots 3 to 5 are
// converted: about 1.5708 appears as 90. takeEnteredValues does the reverse for edited rows.
void loadRows(KeyingDialog& dialog) {
    constexpr double kPi = 3.141592653589793;
    const KeyingContext& context = *dialog.context;
    for (int s = 0; s < kSlotCount; ++s) {
        const bool rotation = s >= 3 && s < 6;
        // The row remembers the very number given to the field. onValueField compares against it,
        // so storing the unconverted radians would make an untouched rotation look edited.
        dialog.rows[s].storedValue = rotation ? context.values[s] * 180.0 / kPi : context.values[s];
        setControlNumber(dialog.rows[s].valueField, dialog.rows[s].storedValue);
    }
}

// ---- Event functions -----------------------------------------------------------------------

namespace {

// The cast is unchecked, so it may be used only in functions that attachEventFunctions registers
// with the dialog itself as data. Others receive a control or a row.
KeyingDialog* asDialog(void* data) {
    return static_cast<KeyingDialog*>(data);
}

// "Frame": the user data is the "-" field.
void onStartFrame(ControlRecord* control, void* data) {
    settleStartFrame(control, static_cast<ControlRecord*>(data));
}

// "-": the user data is the "Frame" field.
void onEndFrame(ControlRecord* control, void* data) {
    settleEndFrame(control, static_cast<ControlRecord*>(data));
}

void onShift(ControlRecord*, void* data) {
    settleShift(static_cast<ControlRecord*>(data));
}

void onZeroShift(ControlRecord*, void* data) {
    setControlText(static_cast<ControlRecord*>(data), "0");
}

void onCurrentStart(ControlRecord*, void* data) {
    if (KeyingDialog* dialog = asDialog(data)) {
        takeCurrentStart(*dialog);
    }
}

void onCurrentEnd(ControlRecord*, void* data) {
    if (KeyingDialog* dialog = asDialog(data)) {
        takeCurrentEnd(*dialog);
    }
}

void onPreviewStart(ControlRecord*, void* data) {
    if (KeyingDialog* dialog = asDialog(data)) {
        takePreviewStart(*dialog);
    }
}

void onPreviewEnd(ControlRecord*, void* data) {
    if (KeyingDialog* dialog = asDialog(data)) {
        takePreviewEnd(*dialog);
    }
}

void onTensionButton(ControlRecord*, void* data) {
    if (KeyingDialog* dialog = asDialog(data)) {
        toggleTension(*dialog);
    }
}

void onModePopup(ControlRecord*, void* data) {
    if (KeyingDialog* dialog = asDialog(data)) {
        applyModeRule(*dialog);
    }
}

void onCurvePopup(ControlRecord*, void* data) {
    if (KeyingDialog* dialog = asDialog(data)) {
        applyCurveRule(*dialog);
    }
}

// The item popup: the value fields show the chosen item's values; edits are forgotten.
void onItemPopup(ControlRecord* control, void* data) {
    KeyingDialog* dialog = asDialog(data);
    if (dialog == nullptr) {
        return;
    }
    KeyingContext& context = *dialog->context;
    // The popup lists names in selection order, so its index is also the index into the selection.
    const int32_t index = readControlInteger(control);
    // Only an entry of the list names an item.
    if (index < 0 || index >= context.selectedCount) {
        return;
    }
    // The context must be filled first, since loadRows takes the numbers from there.
    loadCurrentValues(context, context.selection[static_cast<size_t>(index)]);
    loadRows(*dialog);
    for (ChannelRow& row : dialog->rows) {
        // A row left marked would have its field read back on confirmation as if the user had
        // entered it for this item. The "A" toggles are not reset.
        row.edited = 0;
    }
}

// Group buttons: which group is told by which of the three the control is.
template <int Group>
void onGroupTarget(ControlRecord*, void* data) {
    // The group is part of the function itself because the single data pointer is already taken by
    // the dialog.
    if (KeyingDialog* dialog = asDialog(data)) {
        toggleGroupTarget(*dialog, Group);
    }
}

template <int Group>
void onGroupReverse(ControlRecord*, void* data) {
    if (KeyingDialog* dialog = asDialog(data)) {
        toggleGroupReverse(*dialog, Group);
    }
}

// The position in the table is the group number, which attachEventFunctions relies on when it
// pairs buttons with functions.
constexpr ControlEventFunction kGroupTargetEvents[kGroupCount] = {
    &onGroupTarget<0>, &onGroupTarget<1>, &onGroupTarget<2>};
constexpr ControlEventFunction kGroupReverseEvents[kGroupCount] = {
    &onGroupReverse<0>, &onGroupReverse<1>, &onGroupReverse<2>};

// A value field: a changed value marks the row edited and makes the slot a target. An equal
// value changes nothing; a value that is not a number counts as changed.
void onValueField(ControlRecord* control, void* data) {
    auto* row = static_cast<ChannelRow*>(data);
    if (row == nullptr) {
        return;
    }
    const double value = readControlNumber(control);
    if (!(value == row->storedValue)) {
        // The mark is not taken back by typing the old number again: with 2 stored, entering 3 and
        // then 2 leaves the row edited and still a target.
        row->edited = 1;
        setControlInteger(row->target, 1);
    }
}

// A slot's "R" toggle: the user data is the slot's "A" toggle, turned on with "R".
void onReverseToggle(ControlRecord* control, void* data) {
    // Works in one direction only: turning "R" off leaves "A" as it is.
    if (readControlInteger(control) != 0) {
        setControlInteger(static_cast<ControlRecord*>(data), 1);
    }
}

// "T", "C", "B": the text becomes the number with six significant digits and a '.'.
void onNumberText(ControlRecord* control, void*) {
    const double value = readNumberField(control);
    char text[40];
    // The two bytes held back leave room for the '.' and '0' that may be added below.
    const size_t length = formatGeneral(value, 6, text, sizeof text - 2);
    // A whole number gets a fraction, so 1 is shown as "1.0", in line with the preset "0.0". Text
    // that already has a point, such as "0.5", is left alone.
    if (std::memchr(text, '.', length) == nullptr) {
        text[length] = '.';
        text[length + 1] = '0';
        text[length + 2] = '\0';
    }
    setControlText(control, text);
}

// The function and its data travel as two separate settings. The data must be of the type that
// function casts to, which the compiler cannot check here.
void attach(ControlRecord* control, ControlEventFunction event, void* data) {
    setControlPointer(control, ControlTagEventFunction, reinterpret_cast<void*>(event));
    setControlPointer(control, ControlTagEventData, data);
}

}  // namespace

// Needs the controls to exist, so it runs after addControls. It also follows presetValues, so the
// presets are written while no event function is attached yet. The dialog must not move
// afterwards, because the host is given pointers to it and to its rows.
void attachEventFunctions(KeyingDialog& dialog) {
    void* self = &dialog;
    // Each frame field receives the other one as data, since settling one may have to move its
    // partner.
    attach(dialog.startField, &onStartFrame, dialog.endField);
    attach(dialog.endField, &onEndFrame, dialog.startField);
    attach(dialog.shiftField, &onShift, dialog.shiftField);
    attach(dialog.zeroShiftButton, &onZeroShift, dialog.shiftField);
    attach(dialog.currentStartButton, &onCurrentStart, self);
    attach(dialog.currentEndButton, &onCurrentEnd, self);
    attach(dialog.previewStartButton, &onPreviewStart, self);
    attach(dialog.previewEndButton, &onPreviewEnd, self);
    attach(dialog.tensionButton, &onTensionButton, self);
    attach(dialog.modePopup, &onModePopup, self);
    attach(dialog.curve, &onCurvePopup, self);
    attach(dialog.itemPopup, &onItemPopup, self);
    for (int g = 0; g < kGroupCount; ++g) {
        attach(dialog.groupTarget[g], kGroupTargetEvents[g], self);
        attach(dialog.groupReverse[g], kGroupReverseEvents[g], self);
    }
    for (ChannelRow& row : dialog.rows) {
        // The value field gets its whole row, because the event needs the stored number, the mark
        // and the toggle. "R" needs only its neighbour "A".
        attach(row.valueField, &onValueField, &row);
        attach(row.reverse, &onReverseToggle, row.target);
    }
    // No data is needed: the event rewrites the control it was called for.
    attach(dialog.tension, &onNumberText, nullptr);
    attach(dialog.continuity, &onNumberText, nullptr);
    attach(dialog.bias, &onNumberText, nullptr);
}

// ---- Key function --------------------------------------------------------------------------

namespace {

constexpr int32_t kKeyTab = 9;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeySpace = 32;
// With Ctrl held a letter arrives as its place in the alphabet: E is 5, Q is 17 and W is 23.
constexpr int32_t kKeyCtrlE = 5;
constexpr int32_t kKeyCtrlQ = 17;
constexpr int32_t kKeyCtrlW = 23;
// The four frame-step keys.
constexpr int32_t kKeyStepDown5 = 0x1010;
constexpr int32_t kKeyStepUp5 = 0x1011;
constexpr int32_t kKeyStepUp1 = 0x1012;
constexpr int32_t kKeyStepDown1 = 0x1013;

void chooseMode(KeyingDialog& dialog, int32_t mode) {
    // The popup is set first because applyModeRule reads the mode back from it. Calling the rule
    // here means the result does not depend on the popup's own event.
    setControlInteger(dialog.modePopup, mode);
    applyModeRule(dialog);
}

// The step of a frame key; with the modifier each step grows: 5 to 10 and 1 to 10, keeping
// its direction.
int32_t frameStep(int32_t key, bool modified) {
    switch (key) {
        case kKeyStepDown5:
            return modified ? -10 : -5;
        case kKeyStepUp5:
            return modified ? 10 : 5;
        case kKeyStepUp1:
            return modified ? 10 : 1;
        // Stands for the step down by 1. performKey passes only the four step keys, so no other
        // key arrives here.
        default:
            return modified ? -10 : -1;
    }
}

void stepStartFrame(KeyingDialog& dialog, PanelHandle panel, int32_t key) {
    // Starts at zero, so the plain step applies if the host reports no modifiers.
    int32_t modifiers = 0;
    dialog.panelServices->getPanelAttribute(panel, PanelTagModifiers, &modifiers);
    const bool modified = (modifiers & FENNRAKE_MODIFIER_STEP) != 0;
    const int64_t value = readFrameField(dialog.startField);
    // setFrameField holds the result within the frame bounds.
    setFrameField(dialog.startField, value + frameStep(key, modified));
    // Stepping can run past the end frame, which is then pushed along: start 100 and end 103 with
    // a step of 5 give 105 and 106.
    settleStartFrame(dialog.startField, dialog.endField);
}

// Performs a key of the table; false for a key the dialog does not use.
bool performKey(KeyingDialog& dialog, PanelHandle panel, int32_t key) {
    // The digits are one ahead of the popup's index: '1' selects entry 0 and '9' entry 8. '0', '-'
    // and '^' below continue with 9, 10 and 11, so a change to the order of the mode list affects
    // these keys.
    if (key >= '1' && key <= '9') {
        chooseMode(dialog, key - '1');
        return true;
    }
    switch (key) {
        case '0':
            chooseMode(dialog, 9);
            return true;
        case '-':
            chooseMode(dialog, 10);
            return true;
        case '^':
            chooseMode(dialog, 11);
            return true;
        // Case matters throughout: 'R' recalls frames and toggles, while 'r' flips the limits box.
        case 'F':
            restoreFrames(dialog);
            return true;
        case 'A':
            restoreToggles(dialog);
            return true;
        case 'R':
            restoreFrames(dialog);
            restoreToggles(dialog);
            return true;
        case 'c':
            takeCurrentStart(dialog);
            return true;
        case 'p':
            takePreviewStart(dialog);
            return true;
        case 'C':
            // The end field is ghosted outside range modes and must not change then. The key still
            // counts as used, so true is returned either way.
            if (!isGhosted(dialog.endField)) {
                takeCurrentEnd(dialog);
            }
            return true;
        case 'P':
            if (!isGhosted(dialog.endField)) {
                takePreviewEnd(dialog);
            }
            return true;
        case 'o':
            if (!isGhosted(dialog.shiftField)) {
                setFrameField(dialog.shiftField, 0);
            }
            return true;
        case 't':
            if (readControlInteger(dialog.curve) == kCurveTcb) {
                toggleTension(dialog);
            }
            return true;
        case kKeySpace:
            // Entry 0 is "Default", so the rule called next ghosts the number fields.
            setControlInteger(dialog.curve, 0);
            applyCurveRule(dialog);
            return true;
        case 'q':
        case 'w':
        case 'e':
            toggleGroupTarget(dialog, key == 'q' ? 0 : (key == 'w' ? 1 : 2));
            return true;
        case 'Q':
            // The targets flip with each press, but the reversal of slot 0 is set rather than
            // flipped, so it stays on after a second press.
            toggleGroupTarget(dialog, 0);
            setControlInteger(dialog.rows[0].reverse, 1);
            return true;
        case 'W':
            toggleGroupTarget(dialog, 1);
            // Only slots 3 and 5, labelled "H" and "B", are reversed; "P" between them keeps its
            // setting.
            setControlInteger(dialog.rows[3].reverse, 1);
            setControlInteger(dialog.rows[5].reverse, 1);
            return true;
        case 'r':
            // No ghosting test is needed, as applyModeRule leaves this box available in every
            // mode.
            flipCheckBox(dialog.applyLimits);
            return true;
        case 's':
            // This box is ghosted in modes that do not use it, and the key then has no effect.
            if (!isGhosted(dialog.includeSelf)) {
                flipCheckBox(dialog.includeSelf);
            }
            return true;
        case kKeyTab:
            giveFocus(dialog.startField);
            return true;
        case kKeyCtrlQ:
            giveFocus(dialog.rows[0].valueField);
            return true;
        case kKeyCtrlW:
            giveFocus(dialog.rows[3].valueField);
            return true;
        case kKeyCtrlE:
            giveFocus(dialog.rows[6].valueField);
            return true;
        case kKeyEnter:
        case 'd':
            // Nothing is stored here. The fields are read by storeChoices once the modal run has
            // returned.
            dialog.panelServices->closePanel(panel);
            return true;
        case kKeyStepDown5:
        case kKeyStepUp5:
        case kKeyStepUp1:
        case kKeyStepDown1:
            stepStartFrame(dialog, panel, key);
            return true;
        default:
            return false;
    }
}

}  // namespace

// Returns 1 when the dialog used the key and 0 when it did not, which includes a call with no
// panel or outside a run.
int32_t dialogKeyFunction(PanelHandle panel, void* userData, int32_t key, int32_t) {
    KeyingDialog* dialog = dialogFromPanelData(userData);
    if (dialog == nullptr || panel == nullptr) {
        return 0;
    }
    return performKey(*dialog, panel, key) ? 1 : 0;
}

}  // namespace fennrake
