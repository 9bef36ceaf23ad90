// The state of one run of the keying dialog and the operations its event, key and menu
// functions share. Every control is a host record; the helpers here are the only places that
// call through a control's get, set and draw entries, and they do nothing for a control the
// host failed to create, so a null record never reaches the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keying/context.h"
#include "module/host_contract.h"

namespace fennrake {

// One channel slot's row: the value field, its two toggles and whether the user edited it.
struct ChannelRow {
    double storedValue;  // the value shown when the row was last loaded (rotations in degrees)
    ControlRecord* valueField;
    ControlRecord* target;   // "A"
    ControlRecord* reverse;  // "R"
    int32_t edited;
};

// Which context menu the one host menu currently lists.
enum DialogMenu : int32_t { MainMenu = 0, ValueMenu = 1, GroupMenu = 2, TcbMenu = 3 };

inline constexpr int kGroupCount = 3;
inline constexpr int kTextLabelCount = 12;
inline constexpr int kBorderCount = 3;

// Bits of KeyingDialog::groupToggles: 0-2 group "A" states, 3-5 group "R" states, 6 tension.
inline constexpr uint32_t kGroupTargetBits = 0x7u;
inline constexpr uint32_t kGroupAllToggleBits = 0x3Fu;
inline constexpr uint32_t kTensionBit = 1u << 6;

// Entry counts of the four menus, 4 bits each, lowest first: 11, 3, 2, 2.
inline constexpr uint32_t kMenuCounts = 0x223Bu;

struct KeyingDialog {
    const ContextMenuServices* menuServices;
    MenuHandle menu;
    PanelServices* panelServices;
    PanelHandle panel;
    KeyingContext* context;

    ControlRecord* modePopup;
    ControlRecord* itemPopup;
    ControlRecord* curve;
    ControlRecord* suffix;
    ControlRecord* startField;  // "Frame"
    ControlRecord* endField;    // "-"
    ControlRecord* shiftField;  // "Shift"
    ControlRecord* tension;     // "T"
    ControlRecord* continuity;  // "C"
    ControlRecord* bias;        // "B"
    ControlRecord* groupTarget[kGroupCount];
    ControlRecord* groupReverse[kGroupCount];
    ControlRecord* currentStartButton;  // "c"
    ControlRecord* currentEndButton;    // "C"
    ControlRecord* previewStartButton;  // "p"
    ControlRecord* previewEndButton;    // "P"
    ControlRecord* zeroShiftButton;     // "o"
    ControlRecord* tensionButton;       // "t"
    ControlRecord* borders[kBorderCount];
    ControlRecord* includeSelf;  // check box "(s)"
    ControlRecord* applyLimits;  // check box "(r)"
    ControlRecord* textLabels[kTextLabelCount];

    const char* const* itemNames;          // the item popup's list, owned by the run
    const char* const* const* menuTables;  // main, value, group, TCB label lists
    ChannelRow rows[kSlotCount];
    uint32_t menuCounts;
    int32_t activeMenu;
    uint32_t groupToggles;
    int32_t currentFrame;
    int32_t centreX;
    int32_t centreY;
};

// Finds the run's dialog from the user data of the panel's functions (the panel services table,
// whose user-data field holds the dialog). Null when either is missing.
KeyingDialog* dialogFromPanelData(void* userData);

// ---- Control access ----------------------------------------------------------------------

void setControlText(ControlRecord* control, const char* text);
// Reads a control's text into out (size bytes, always zero-terminated, "" when unreadable).
void readControlText(ControlRecord* control, char* out, size_t size);
void setControlInteger(ControlRecord* control, int32_t value);
int32_t readControlInteger(ControlRecord* control);
void setControlNumber(ControlRecord* control, double value);
double readControlNumber(ControlRecord* control);
void setControlPointer(ControlRecord* control, int32_t tag, void* pointer);
void setControlTagInteger(ControlRecord* control, int32_t tag, int32_t value);
void drawEnabled(ControlRecord* control, bool enabled);
bool isGhosted(ControlRecord* control);

// Text fields are read through a buffer of this size: a longer text is cut, never overflowed.
inline constexpr size_t kFieldTextSize = 128;

// The leading integer of an edit field's text (0 when it has none).
int32_t readFrameField(ControlRecord* field);
// Writes n, held within -32767..32767, as decimal text.
void setFrameField(ControlRecord* field, int64_t n);
// The decimal floating value of an edit field's text; a text without a finite number counts 0.
double readNumberField(ControlRecord* field);

// ---- Operations shared by the event, key and menu functions --------------------------------

void settleStartFrame(ControlRecord* startField, ControlRecord* endField);
void settleEndFrame(ControlRecord* endField, ControlRecord* startField);
void settleShift(ControlRecord* shiftField);
void applyModeRule(KeyingDialog& dialog);
void applyCurveRule(KeyingDialog& dialog);
void toggleGroupTarget(KeyingDialog& dialog, int group);
void toggleGroupReverse(KeyingDialog& dialog, int group);
void toggleTension(KeyingDialog& dialog);
void restoreFrames(KeyingDialog& dialog);
void restoreToggles(KeyingDialog& dialog);
void takeCurrentStart(KeyingDialog& dialog);  // button "c"
void takeCurrentEnd(KeyingDialog& dialog);    // button "C"
void takePreviewStart(KeyingDialog& dialog);  // button "p"
void takePreviewEnd(KeyingDialog& dialog);    // button "P"
// Shows the context's values in the nine rows (rotations in degrees) as their stored values.
void loadRows(KeyingDialog& dialog);

// Attaches every control's event function and user data.
void attachEventFunctions(KeyingDialog& dialog);

// ---- Panel and menu functions ---------------------------------------------------------------

int32_t dialogKeyFunction(PanelHandle panel, void* userData, int32_t key, int32_t unused);
void dialogMouseFunction(PanelHandle panel, void* userData, int32_t event, int32_t x, int32_t y);
int32_t dialogMenuCount(void* userData);
const char* dialogMenuName(void* userData, int32_t index);

}  // namespace fennrake
