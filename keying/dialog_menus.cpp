// The keying dialog's context menus: one host menu lists one of four label lists, chosen by
// where the menu button was pressed (a slot row, a group caption, the TCB row, elsewhere).
#include "keying/dialog_state.h"
#include "keying/settings.h"

namespace fennrake {
namespace {

// The host menu's answer when no entry was picked; the enums below number the entries from 0, so
// -1 can't collide with one.
constexpr int32_t kNothingChosen = -1;

// Entries of the main menu (3, 6 and 8 are separators).
enum MainEntry : int32_t {
    // Values are positions in the main label list, separators counted, so they must move with any
    // change to that list or its length of 11.
    MainRestoreFrames = 0,
    MainRestoreToggles = 1,
    MainRestoreBoth = 2,
    MainTargetAll = 4,
    MainClearAll = 5,
    MainPreviewRange = 7,
    MainBasicValues = 9,
    MainStoredValues = 10,
};
enum ValueEntry : int32_t { ValueSame = 0, ValueBasic = 1, ValueStored = 2 };
enum GroupEntry : int32_t { GroupBasic = 0, GroupStored = 1 };
enum TcbEntry : int32_t { TcbZero = 0, TcbTension = 1 };

// Where a press lands: the menu and its target slot or group.
struct MenuTarget {
    // Decides how target is read: a slot 0-8 for ValueMenu, a group 0-2 for GroupMenu, and an
    // unread 0 for the other two.
    DialogMenu menu;
    int target;
};

// The slot rows' bands: y 49-69, 71-91, 93-113 (the pixel rows between the controls' top
// edges at 48, 70, 92 and the captions at 114), inclusive.
int rowAt(int32_t y) {
    // The bands leave one-pixel gaps: a press at y 70 or 92 belongs to no row and ends up at the
    // main menu.
    if (y >= 49 && y <= 69)
        return 0;
    if (y >= 71 && y <= 91)
        return 1;
    if (y >= 93 && y <= 113)
        return 2;
    return -1;
}

// Columns by the rotation and scale axis labels (x 120-135 and 238-253); anywhere else in a
// row counts as the position column.
int columnAt(int32_t x) {
    if (x >= 120 && x <= 135)
        return 1;
    if (x >= 238 && x <= 253)
        return 2;
    return 0;
}

// Group captions at y 115-135: x 42-101, 160-219, 278-317 (inclusive); -1 elsewhere.
int captionAt(int32_t x) {
    if (x >= 42 && x <= 101)
        return 0;
    if (x >= 160 && x <= 219)
        return 1;
    if (x >= 278 && x <= 317)
        return 2;
    return -1;
}

MenuTarget menuAt(int32_t x, int32_t y) {
    const int row = rowAt(y);
    if (row >= 0) {
        // Slots run down a column first: a press at x 240, y 75 is column 2, row 1, so slot 3 * 2
        // + 1 = 7.
        return {ValueMenu, 3 * columnAt(x) + row};
    }
    if (y >= 115 && y <= 135) {
        const int group = captionAt(x);
        // Between two captions, for example at x 130, captionAt gives -1 and the press falls back
        // to the main menu.
        return group >= 0 ? MenuTarget{GroupMenu, group} : MenuTarget{MainMenu, 0};
    }
    if (y >= 141 && y <= 161) {
        return {TcbMenu, 0};
    }
    return {MainMenu, 0};
}

double basicValue(int slot) {
    // Slots 6-8 are the scale column, whose neutral value is 1; positions and rotations rest at 0.
    return slot >= 6 ? 1.0 : 0.0;
}

// With target false the row's "A" toggle keeps its state; it is never switched off here.
void enterBasicValue(KeyingDialog& dialog, int slot, bool target) {
    ChannelRow& row = dialog.rows[slot];
    setControlNumber(row.valueField, basicValue(slot));
    if (target) {
        setControlInteger(row.target, 1);
    }
    row.edited = 1;
}

void enterStoredValue(KeyingDialog& dialog, int slot) {
    ChannelRow& row = dialog.rows[slot];
    setControlNumber(row.valueField, row.storedValue);
    // The field shows the loaded value again, so the row no longer counts as edited. Its toggles
    // stay as they are.
    row.edited = 0;
}

void performMainEntry(KeyingDialog& dialog, int32_t entry) {
    const int channels = dialog.context->channelCount;
    switch (entry) {
        case MainRestoreFrames:
            restoreFrames(dialog);
            break;
        case MainRestoreToggles:
            restoreToggles(dialog);
            break;
        case MainRestoreBoth:
            restoreFrames(dialog);
            restoreToggles(dialog);
            break;
        case MainTargetAll:
            // Bounded by both counts: a context with fewer channels leaves the surplus rows alone,
            // and one with more can't run past the rows array.
            for (int s = 0; s < channels && s < kSlotCount; ++s) {
                setControlInteger(dialog.rows[s].target, 1);
            }
            dialog.groupToggles |= kGroupTargetBits;
            break;
        case MainClearAll:
            for (int s = 0; s < channels && s < kSlotCount; ++s) {
                setControlInteger(dialog.rows[s].target, 0);
                setControlInteger(dialog.rows[s].reverse, 0);
            }
            // The mask covers bits 0-5 only, so the tension state in bit 6 survives.
            dialog.groupToggles &= ~kGroupAllToggleBits;
            break;
        case MainPreviewRange:
            takePreviewStart(dialog);
            takePreviewEnd(dialog);
            break;
        case MainBasicValues:
            // Unlike the toggle entries, the value entries fill all the rows, whatever the channel
            // count.
            for (int s = 0; s < kSlotCount; ++s) {
                enterBasicValue(dialog, s, false);
            }
            break;
        case MainStoredValues:
            for (int s = 0; s < kSlotCount; ++s) {
                enterStoredValue(dialog, s);
            }
            break;
        default:  // separators
            break;
    }
}

void performValueEntry(KeyingDialog& dialog, int slot, int32_t entry) {
    // First slot of the same column: slot 7 gives 7 - 1 = 6, so the loop below covers 6, 7 and 8.
    const int first = slot - slot % 3;
    switch (entry) {
        case ValueSame: {
            const double value = readControlNumber(dialog.rows[slot].valueField);
            for (int s = first; s < first + 3; ++s) {
                // The source row is skipped, so its own toggle and edited mark don't change.
                if (s == slot) {
                    continue;
                }
                setControlNumber(dialog.rows[s].valueField, value);
                setControlInteger(dialog.rows[s].target, 1);
                dialog.rows[s].edited = 1;
            }
            break;
        }
        case ValueBasic:
            enterBasicValue(dialog, slot, true);
            break;
        case ValueStored:
            enterStoredValue(dialog, slot);
            break;
        default:
            break;
    }
}

void performGroupEntry(KeyingDialog& dialog, int group, int32_t entry) {
    // A group is one column of three slots: group 1 covers slots 3 to 5.
    for (int s = 3 * group; s < 3 * group + 3; ++s) {
        if (entry == GroupBasic) {
            enterBasicValue(dialog, s, true);
        } else if (entry == GroupStored) {
            enterStoredValue(dialog, s);
        }
    }
}

void performTcbEntry(KeyingDialog& dialog, int32_t entry) {
    // Other entries must leave before the shared writes below, which would already change the
    // curve, continuity and bias.
    if (entry != TcbZero && entry != TcbTension) {
        return;
    }
    setControlInteger(dialog.curve, 1);
    setControlText(dialog.continuity, "0.0");
    setControlText(dialog.bias, "0.0");
    if (entry == TcbZero) {
        setControlText(dialog.tension, "0.0");
        // The tension bit follows the field: clear for 0.0, set for 1.0.
        dialog.groupToggles &= ~kTensionBit;
    } else {
        setControlText(dialog.tension, "1.0");
        dialog.groupToggles |= kTensionBit;
    }
    applyCurveRule(dialog);
}

}  // namespace

void dialogMouseFunction(PanelHandle panel, void* userData, int32_t event, int32_t x, int32_t y) {
    if (event != FENNRAKE_MOUSE_MENU_EVENT) {
        return;
    }
    // Here the user data is the panel services table, not the dialog itself as in the two menu
    // functions below.
    KeyingDialog* dialog = dialogFromPanelData(userData);
    if (dialog == nullptr || panel == nullptr || dialog->menu == nullptr) {
        return;
    }
    const MenuTarget where = menuAt(x, y);
    // Must be set before the menu is deployed, because dialogMenuCount and dialogMenuName choose
    // their list by it.
    dialog->activeMenu = where.menu;
    const int32_t entry = dialog->menuServices->deployMenu(dialog->menu, panel, 0);
    if (entry == kNothingChosen) {
        return;
    }
    switch (where.menu) {
        case MainMenu:
            performMainEntry(*dialog, entry);
            break;
        case ValueMenu:
            performValueEntry(*dialog, where.target, entry);
            break;
        case GroupMenu:
            performGroupEntry(*dialog, where.target, entry);
            break;
        case TcbMenu:
            performTcbEntry(*dialog, entry);
            break;
    }
}

int32_t dialogMenuCount(void* userData) {
    const auto* dialog = static_cast<const KeyingDialog*>(userData);
    if (dialog == nullptr) {
        return 0;
    }
    // Each menu has four bits, which limits it to 15 entries. With kMenuCounts, menu 1 gives
    // 0x223B >> 4 = 0x223, and the low four bits are 3.
    return static_cast<int32_t>((dialog->menuCounts >> (4 * dialog->activeMenu)) & 0xFu);
}

const char* dialogMenuName(void* userData, int32_t index) {
    const auto* dialog = static_cast<const KeyingDialog*>(userData);
    // The dialog is tested first and the index checked against the active menu's count, so the
    // table is never read outside its list.
    if (dialog == nullptr || index < 0 || index >= dialogMenuCount(userData)) {
        return nullptr;
    }
    return dialog->menuTables[dialog->activeMenu][index];
}

}  // namespace fennrake
