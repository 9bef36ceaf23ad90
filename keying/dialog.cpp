// The keying dialog: builds the panel and its controls, presets them from the remembered
// settings, runs the panel modally, then stores the confirmed choices, completes the context
// and validates it.
#include "keying/dialog.h"

#include <cmath>
#include <cstring>

#include "keying/dialog_state.h"
#include "keying/primitives.h"
#include "keying/settings.h"
#include "keying/texts.h"
#include "module/desktop.h"
#include "module/memory.h"
#include "module/text.h"

namespace fennrake {
namespace {

constexpr const char* kPanelTitle = "Tallimorph";
constexpr int32_t kPanelWidth = 362;
constexpr int32_t kPanelHeight = 226;
// The dialog is centred as if it were 320 x 250, not by its own size.
constexpr int32_t kCentringWidth = 320;
constexpr int32_t kCentringHeight = 250;
constexpr int32_t kCheckBoxWidth = 101;
constexpr double kPi = 3.141592653589793;

const char* const kModeLabels[] = {"1: Set Value",
                                   "2: Copy",
                                   "3: Copy Sequence",
                                   "4: Copy Pair",
                                   "5: Copy Pair Sequence",
                                   "6: Add Value",
                                   "7: Add Extra",
                                   "8: Add Sequence",
                                   "9: Add Seq Extra",
                                   "0: Copy FindPair",
                                   "-:Copy FindPair Sequence",
                                   "^:Copy Sequence Own",
                                   nullptr};
const char* const kCurveLabels[] = {"Default", "TCB",     "Hermite", "Bezier",
                                    "Linear",  "Stepped", nullptr};
const char* const kSuffixLabels[] = {"str_L:R", "str-L:R", "str L:R", nullptr};
const char* const kEmptyList[] = {nullptr};
const char* const kTextLabelTexts[kTextLabelCount] = {
    "X", "Y", "Z", "H", "P", "B", "X", "Y", "Z", "Position", "Rotation", "  Scale"};

constexpr int32_t kCurveCount = 6;
constexpr int32_t kNamingCount = 3;

// Releases the panel (and with it its controls) when the run ends, on every path.
class PanelGuard {
  public:
    PanelGuard(const PanelServices* services, PanelHandle panel)
        : services_(services), panel_(panel) {}
    ~PanelGuard() { release(); }
    PanelGuard(const PanelGuard&) = delete;
    PanelGuard& operator=(const PanelGuard&) = delete;
    void release() {
        if (panel_ != nullptr) {
            services_->destroyPanel(panel_);
            panel_ = nullptr;
        }
    }

  private:
    const PanelServices* services_;
    PanelHandle panel_;
};

// Releases the context menu when the run ends.
class MenuGuard {
  public:
    MenuGuard(const ContextMenuServices* services, MenuHandle menu)
        : services_(services), menu_(menu) {}
    ~MenuGuard() {
        if (menu_ != nullptr) {
            services_->destroyMenu(menu_);
        }
    }
    MenuGuard(const MenuGuard&) = delete;
    MenuGuard& operator=(const MenuGuard&) = delete;

  private:
    const ContextMenuServices* services_;
    MenuHandle menu_;
};

// The item popup's list: one array of pointers and one buffer holding every name.
struct ItemNameList {
    OwnedArray<const char*> entries;
    OwnedArray<char> text;
};

// Copies the selected items' names so that the popup keeps working whatever the host does
// with its own name texts. False when memory ran out (nothing is kept then).
bool buildItemNames(const KeyingContext& context, ItemNameList& list) {
    const size_t count = static_cast<size_t>(context.selectedCount);
    const ItemId* selected = context.selection.items;
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        const char* name = context.items->itemName(selected[i]);
        total += name == nullptr ? 0 : std::strlen(name);
    }
    list.entries = OwnedArray<const char*>::allocate(count + 1);
    if (!list.entries) {
        return false;
    }
    list.text = OwnedArray<char>::allocate(total + count + 1);
    if (!list.text) {
        list.entries.reset();
        return false;
    }
    char* at = list.text.data();
    // Bytes of the block not written yet. Before entry i, the entries i to count - 1 and the
    // closing zero still need a terminating byte each: count - i + 1 bytes are held back, so
    // that every entry and the closing zero land inside the block.
    size_t left = list.text.size();
    for (size_t i = 0; i < count; ++i) {
        // Asked again rather than kept: the host may hand out one buffer for every call. Its
        // answer may differ from the first (longer, shorter, null): a name longer than the
        // room left is cut to it.
        const char* name = context.items->itemName(selected[i]);
        const size_t room = left - (count - i + 1);
        const size_t length = name == nullptr ? 0 : strnlen(name, room);
        if (length > 0) {
            std::memcpy(at, name, length);
        }
        at[length] = '\0';
        list.entries[i] = at;
        at += length + 1;
        left -= length + 1;
    }
    list.entries[count] = nullptr;
    *at = '\0';
    return true;
}

ControlRecord* addControl(KeyingDialog& dialog, const char* kind, int32_t type, int32_t width,
                          int32_t height, const char* const* items, const char* label) {
    ControlDescriptor descriptor{};
    descriptor.type = type;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.items = items;
    return dialog.panelServices->addControl(dialog.panel, kind, &descriptor, label);
}

ControlRecord* addButton(KeyingDialog& dialog, const char* kind, const char* label) {
    return addControl(dialog, kind, ControlTypeArea, 16, 0, nullptr, label);
}

// Adds every control in the order the host lays them out.
void addControls(KeyingDialog& dialog) {
    dialog.modePopup =
        addControl(dialog, "PopupControl", ControlTypePopup, 160, 0, kModeLabels, nullptr);
    dialog.itemPopup =
        addControl(dialog, "PopupControl", ControlTypePopup, 185, 0, dialog.itemNames, nullptr);
    dialog.curve =
        addControl(dialog, "PopupControl", ControlTypePopup, 65, 0, kCurveLabels, "Curve");
    dialog.suffix =
        addControl(dialog, "PopupControl", ControlTypePopup, 65, 0, kSuffixLabels, "Suffix");
    dialog.startField = addControl(dialog, "EditControl", ControlTypeEdit, 9, 0, nullptr, "Frame");
    dialog.endField = addControl(dialog, "EditControl", ControlTypeEdit, 9, 0, nullptr, "-");
    dialog.shiftField = addControl(dialog, "EditControl", ControlTypeEdit, 9, 0, nullptr, "Shift");
    dialog.tension = addControl(dialog, "EditControl", ControlTypeEdit, 7, 0, nullptr, "T");
    dialog.continuity = addControl(dialog, "EditControl", ControlTypeEdit, 7, 0, nullptr, "C");
    dialog.bias = addControl(dialog, "EditControl", ControlTypeEdit, 7, 0, nullptr, "B");
    for (int s = 0; s < kSlotCount; ++s) {
        // Position rows use the distance field; rotation and scale rows the type-3 field.
        const int32_t type = s < 3 ? ControlTypeDistance : ControlTypeAngle;
        dialog.rows[s].valueField =
            addControl(dialog, "FloatControl", type, 0, 0, nullptr, nullptr);
    }
    for (int g = 0; g < kGroupCount; ++g) {
        dialog.groupTarget[g] = addButton(dialog, "ButtonControl", "A");
    }
    for (int g = 0; g < kGroupCount; ++g) {
        dialog.groupReverse[g] = addButton(dialog, "ButtonControl", "R");
    }
    dialog.currentStartButton = addButton(dialog, "ButtonControl", "c");
    dialog.currentEndButton = addButton(dialog, "ButtonControl", "C");
    dialog.previewStartButton = addButton(dialog, "ButtonControl", "p");
    dialog.previewEndButton = addButton(dialog, "ButtonControl", "P");
    dialog.zeroShiftButton = addButton(dialog, "ButtonControl", "o");
    dialog.tensionButton = addButton(dialog, "ButtonControl", "t");
    for (int s = 0; s < kSlotCount; ++s) {
        dialog.rows[s].target = addButton(dialog, "BoolButtonControl", "A");
        dialog.rows[s].reverse = addButton(dialog, "BoolButtonControl", "R");
    }
    for (int b = 0; b < kBorderCount; ++b) {
        dialog.borders[b] =
            addControl(dialog, "BorderControl", ControlTypeArea, 349, 0, nullptr, "");
    }
    const int32_t build = dialog.context->hostBuild;
    dialog.includeSelf = addControl(dialog, "BoolControl", ControlTypeBool, 0, 0, nullptr,
                                    checkBoxLabel(CheckBoxLabel::IncludeSelf, build));
    dialog.applyLimits = addControl(dialog, "BoolControl", ControlTypeBool, 0, 0, nullptr,
                                    checkBoxLabel(CheckBoxLabel::ApplyLimits, build));
    for (int t = 0; t < kTextLabelCount; ++t) {
        dialog.textLabels[t] = addControl(dialog, "TextControl", ControlTypeText, 0, 0, kEmptyList,
                                          kTextLabelTexts[t]);
    }
}

void presetValues(KeyingDialog& dialog) {
    const KeyingSettings& settings = keyingSettings();
    setControlInteger(dialog.modePopup, settings.mode());
    setControlInteger(dialog.includeSelf, settings.includeSelf() ? 1 : 0);
    setControlInteger(dialog.applyLimits, settings.applyLimits() ? 1 : 0);
    setControlInteger(dialog.suffix, settings.pairNaming());
    setControlInteger(dialog.curve, settings.interpolation);
    setControlText(dialog.tension, "0.0");
    setControlText(dialog.continuity, "0.0");
    setControlText(dialog.bias, "0.0");
    loadRows(dialog);
    setControlInteger(dialog.itemPopup, dialog.context->selectedCount - 1);
    setFrameField(dialog.startField, dialog.currentFrame);
    setFrameField(dialog.endField, static_cast<int64_t>(dialog.currentFrame) + 1);
    setFrameField(dialog.shiftField, 0);
    for (ChannelRow& row : dialog.rows) {
        setControlInteger(row.target, 0);
        setControlInteger(row.reverse, 0);
    }
}

void placeControl(ControlRecord* control, int32_t x, int32_t y) {
    setControlTagInteger(control, ControlTagLeft, x);
    setControlTagInteger(control, ControlTagTop, y);
}

void placeControls(KeyingDialog& dialog) {
    placeControl(dialog.modePopup, 5, 0);
    placeControl(dialog.itemPopup, 169, 0);
    placeControl(dialog.startField, 28, 22);
    placeControl(dialog.endField, 157, 22);
    placeControl(dialog.shiftField, 257, 22);
    placeControl(dialog.currentStartButton, 117, 22);
    placeControl(dialog.previewStartButton, 135, 22);
    placeControl(dialog.currentEndButton, 220, 22);
    placeControl(dialog.previewEndButton, 238, 22);
    placeControl(dialog.zeroShiftButton, 338, 22);
    const int32_t borderTops[kBorderCount] = {43, 135, 161};
    for (int b = 0; b < kBorderCount; ++b) {
        placeControl(dialog.borders[b], 5, borderTops[b]);
    }
    for (int s = 0; s < kSlotCount; ++s) {
        const int32_t column = s / 3;
        const int32_t dx = 118 * column;
        const int32_t y = 48 + 22 * (s % 3);
        placeControl(dialog.textLabels[s], 1 + dx, y);
        placeControl(dialog.rows[s].reverse, 17 + dx, y);
        placeControl(dialog.rows[s].valueField, 36 + dx, y);
        placeControl(dialog.rows[s].target, 102 + dx, y);
    }
    for (int g = 0; g < kGroupCount; ++g) {
        const int32_t dx = 118 * g;
        placeControl(dialog.textLabels[kSlotCount + g], 41 + dx, 114);
        placeControl(dialog.groupReverse[g], 17 + dx, 114);
        placeControl(dialog.groupTarget[g], 102 + dx, 114);
    }
    placeControl(dialog.curve, 50, 140);
    placeControl(dialog.tensionButton, 220, 140);
    placeControl(dialog.tension, 166, 140);
    placeControl(dialog.continuity, 242, 140);
    placeControl(dialog.bias, 301, 140);
    placeControl(dialog.includeSelf, 17, 166);
    placeControl(dialog.applyLimits, 135, 166);
    placeControl(dialog.suffix, 253, 166);
    setControlTagInteger(dialog.includeSelf, ControlTagWidth, kCheckBoxWidth);
    setControlTagInteger(dialog.applyLimits, ControlTagWidth, kCheckBoxWidth);
}

// Sets the left edge when the host opens the panel.
void dialogOpenFunction(PanelHandle panel, void* userData) {
    KeyingDialog* dialog = dialogFromPanelData(userData);
    if (dialog == nullptr || panel == nullptr) {
        return;
    }
    int32_t left = dialog->centreX;
    dialog->panelServices->setPanelAttribute(panel, PanelTagLeft, &left);
}

void setPanelInteger(KeyingDialog& dialog, int32_t tag, int32_t value) {
    dialog.panelServices->setPanelAttribute(dialog.panel, tag, &value);
}

void configurePanel(KeyingDialog& dialog) {
    PanelServices* services = dialog.panelServices;
    services->setPanelAttribute(dialog.panel, PanelTagUserData, services);
    services->setPanelAttribute(dialog.panel, PanelTagKeyFunction,
                                reinterpret_cast<void*>(&dialogKeyFunction));
    services->setPanelAttribute(dialog.panel, PanelTagMouseFunction,
                                reinterpret_cast<void*>(&dialogMouseFunction));
    services->setPanelAttribute(dialog.panel, PanelTagOpenFunction,
                                reinterpret_cast<void*>(&dialogOpenFunction));
    setPanelInteger(dialog, PanelTagWidth, kPanelWidth);
    setPanelInteger(dialog, PanelTagHeight, kPanelHeight);
    setPanelInteger(dialog, PanelTagTop, dialog.centreY);
}

// Items keyed on six channels have no scale: its group buttons, fields and toggles are ghosted.
void ghostScaleControls(KeyingDialog& dialog) {
    drawEnabled(dialog.groupTarget[2], false);
    drawEnabled(dialog.groupReverse[2], false);
    for (int s = 6; s < kSlotCount; ++s) {
        drawEnabled(dialog.rows[s].valueField, false);
        drawEnabled(dialog.rows[s].target, false);
        drawEnabled(dialog.rows[s].reverse, false);
    }
}

// An index the host reports for a popup, when it names an entry of the list; -1 otherwise.
int32_t entryIndex(int32_t value, int32_t count) {
    return value >= 0 && value < count ? value : -1;
}

// A "Curve" index outside the list counts as "Default": the keys keep their shapes.
int32_t curveIndex(int32_t value) {
    return value < 0 || value >= kCurveCount ? 0 : value;
}

// What the confirmed panel shows, read back once.
struct Choices {
    int32_t mode;  // -1: the mode popup named no mode
    bool includeSelf;
    bool applyLimits;
    int32_t pairNaming;
    int32_t interpolation;
};

// Reads the confirmed choices back and stores them in the settings and the context.
Choices storeChoices(KeyingDialog& dialog) {
    KeyingContext& context = *dialog.context;
    KeyingSettings& settings = keyingSettings();
    Choices choices{};
    // A mode index outside the list names no mode: no mode runs (an index held at either end
    // would run a mode the user never chose), and the stored mode stays as it was, so that the
    // next dialog presets an entry of the list. A "Suffix" index outside its list keeps the
    // stored naming likewise.
    choices.mode = entryIndex(readControlInteger(dialog.modePopup), kKeyingModeCount);
    context.noModeChosen = choices.mode < 0;
    choices.includeSelf = readControlInteger(dialog.includeSelf) != 0;
    choices.applyLimits = readControlInteger(dialog.applyLimits) != 0;
    choices.pairNaming = entryIndex(readControlInteger(dialog.suffix), kNamingCount);
    if (choices.pairNaming < 0) {
        choices.pairNaming = settings.pairNaming();
    }
    for (int s = 0; s < context.channelCount && s < kSlotCount; ++s) {
        context.channelTarget[s] = readControlInteger(dialog.rows[s].target) != 0 ? 1 : 0;
        context.channelReverse[s] = readControlInteger(dialog.rows[s].reverse) != 0 ? 1 : 0;
    }
    settings.startFrame = readFrameField(dialog.startField);
    settings.endFrame = readFrameField(dialog.endField);
    settings.frameShift = readFrameField(dialog.shiftField);
    choices.interpolation = curveIndex(readControlInteger(dialog.curve));
    settings.flags = packKeyingFlags(
        choices.mode < 0 ? settings.mode() : choices.mode, choices.includeSelf, choices.applyLimits,
        choices.pairNaming, context.channelTarget, context.channelReverse, context.channelCount);
    settings.interpolation = choices.interpolation;
    context.keyShape = keyShapeForInterpolation(choices.interpolation);
    return choices;
}

bool outsideFrameRange(int64_t frame) {
    return frame < -kFrameLimit || frame > kFrameLimit;
}

bool needsTwoItems(const Choices& choices, int32_t selectedCount) {
    if (selectedCount != 1) {
        return false;
    }
    switch (static_cast<KeyingMode>(choices.mode)) {
        case KeyingMode::Copy:
        case KeyingMode::CopySequence:
        case KeyingMode::AddExtra:
            return !choices.includeSelf;
        case KeyingMode::CopyPair:
        case KeyingMode::CopyPairSequence:
            return true;
        default:
            return false;
    }
}

// Takes the entered values of the edited rows (value modes only), with sign reversal, and turns
// the edited rotations from degrees into radians.
void takeEnteredValues(KeyingDialog& dialog) {
    KeyingContext& context = *dialog.context;
    for (int s = 0; s < context.channelCount && s < kSlotCount; ++s) {
        if (dialog.rows[s].edited != 0) {
            context.values[s] = readControlNumber(dialog.rows[s].valueField);
        }
    }
    for (int s = 0; s < 6; ++s) {
        if (context.channelReverse[s] != 0 && context.values[s] != 0.0) {
            context.values[s] = -context.values[s];
        }
    }
    for (int s = 3; s < 6; ++s) {
        if (dialog.rows[s].edited != 0) {
            context.values[s] = context.values[s] * kPi / 180.0;
        }
    }
}

// Checks the stored choices in order; the first failing check gives the result.
int32_t validateChoices(KeyingDialog& dialog, const Choices& choices) {
    KeyingContext& context = *dialog.context;
    const KeyingSettings& settings = keyingSettings();
    bool anyTarget = false;
    for (int s = 0; s < context.channelCount && s < kSlotCount; ++s) {
        anyTarget = anyTarget || context.channelTarget[s] != 0;
    }
    if (!anyTarget) {
        return KeyingNoTarget;
    }
    if (outsideFrameRange(settings.startFrame)) {
        return KeyingFrameOutOfRange;
    }
    context.tcb[0] = readNumberField(dialog.tension);
    context.tcb[1] = readNumberField(dialog.continuity);
    context.tcb[2] = readNumberField(dialog.bias);
    if (needsTwoItems(choices, context.selectedCount)) {
        return KeyingTwoItemsNeeded;
    }
    // In 64 bits: a frame plus a shift cannot overflow here.
    if (isSequenceCopyMode(choices.mode) &&
        (static_cast<int64_t>(settings.startFrame) + settings.frameShift < -kFrameLimit ||
         static_cast<int64_t>(settings.endFrame) + settings.frameShift > kFrameLimit)) {
        return KeyingFrameOutOfRange;
    }
    if (isRangeMode(choices.mode) && settings.endFrame == settings.startFrame) {
        return KeyingSameFrames;
    }
    if (isValueMode(choices.mode)) {
        takeEnteredValues(dialog);
    }
    return KeyingAccepted;
}

// Everything from creating the menu to reading back; the caller releases the host objects.
int32_t runOpenedDialog(KeyingDialog& dialog) {
    addControls(dialog);
    presetValues(dialog);
    placeControls(dialog);
    attachEventFunctions(dialog);
    configurePanel(dialog);
    if (dialog.context->channelCount == 6) {
        ghostScaleControls(dialog);
    }
    applyModeRule(dialog);
    if (dialog.panelServices->runModal(dialog.panel, FENNRAKE_PANEL_RUN_FLAGS) == 0) {
        return KeyingCancelled;
    }
    const Choices choices = storeChoices(dialog);
    return validateChoices(dialog, choices);
}

}  // namespace

int32_t runKeyingDialog(GlobalLookup globalLookup, KeyingContext& context) {
    if (globalLookup == nullptr || context.interfaceState == nullptr || context.items == nullptr) {
        return KeyingNoService;
    }
    const auto* menuServices =
        static_cast<const ContextMenuServices*>(globalLookup(FENNRAKE_SERVICE_MENUS, 0));
    if (menuServices == nullptr) {
        return KeyingNoService;
    }
    // The module writes its user data and the lookup into the panel services table.
    auto* panelServices = static_cast<PanelServices*>(globalLookup(FENNRAKE_SERVICE_PANELS, 0));
    if (panelServices == nullptr) {
        return KeyingNoService;
    }
    // Declared before the panel guard: the panel, whose popup lists them, goes first.
    ItemNameList names;
    PanelHandle panel = panelServices->createPanel(kPanelTitle, nullptr);
    if (panel == nullptr) {
        return KeyingNoService;
    }
    PanelGuard panelGuard(panelServices, panel);

    KeyingDialog dialog{};
    dialog.menuServices = menuServices;
    dialog.panelServices = panelServices;
    dialog.panel = panel;
    dialog.context = &context;
    panelServices->userData = &dialog;
    panelServices->globalLookup = globalLookup;

    const DesktopSize desktop = desktopClientSize();
    // Arithmetic shifts: a desktop narrower than the dialog gives a negative edge, kept as is.
    dialog.centreX = (desktop.width - kCentringWidth) >> 1;
    dialog.centreY = (desktop.height - kCentringHeight) >> 1;

    if (!buildItemNames(context, names)) {
        panelServices->userData = nullptr;
        panelGuard.release();
        return KeyingOutOfMemory;
    }
    dialog.itemNames = names.entries.data();

    dialog.currentFrame = frameOfTime(context.interfaceState->currentTime, context.frameRate);
    dialog.groupToggles = 0;
    dialog.activeMenu = MainMenu;
    dialog.menuTables = menuTables(context.hostBuild);
    dialog.menuCounts = kMenuCounts;

    MenuDescriptor menuDescriptor{};
    menuDescriptor.style = 18;
    menuDescriptor.width = 145;
    menuDescriptor.count = &dialogMenuCount;
    menuDescriptor.name = &dialogMenuName;
    dialog.menu = menuServices->createMenu(&menuDescriptor, &dialog);
    MenuGuard menuGuard(menuServices, dialog.menu);

    const int32_t result = runOpenedDialog(dialog);
    // The table outlives the run: leave no pointer to this run's state in it.
    panelServices->userData = nullptr;
    return result;
}

}  // namespace fennrake
