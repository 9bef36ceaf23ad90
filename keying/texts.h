// The module's Japanese texts: the five messages of the keying command, the two check-box
// labels of its dialog and the labels of its four context menus, chosen by host build.
#pragma once

#include <cstdint>

#include "module/host.h"

namespace fennrake {

enum class MessageText {
    NoValidKey = 0,       // no valid key in the target or range
    TwoItemsNeeded = 1,   // two or more items are needed
    FrameOutOfRange = 2,  // the target frame or range goes beyond +-32767
    SameFrames = 3,       // start and end frame are the same
    NoTarget = 4,         // no target element or axis is given
};

enum class CheckBoxLabel {
    IncludeSelf = 0,  // the source is also a target (s)
    ApplyLimits = 1,  // hold values inside the limits (r)
};

// Shift-JIS below build 1540, UTF-8 from 1540 on.
const char* messageText(MessageText which, int32_t hostBuild);
const char* checkBoxLabel(CheckBoxLabel which, int32_t hostBuild);

// The label lists of the four context menus in the order main, value field, group, TCB,
// followed by a null entry; each list is ended by null. UTF-8 from build 1540 to 2518,
// Shift-JIS otherwise; the TCB list is ASCII in both.
const char* const* const* menuTables(int32_t hostBuild);

}  // namespace fennrake
