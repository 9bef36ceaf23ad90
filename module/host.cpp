/*
 * Turns raw host records into plain values and sends each Layout command through runCommand, whose
 * null checks also cover refreshes and the pause's two ends.
 */
#include "module/host.h"

#include "module/text.h"

namespace fennrake {

int32_t hostBuild(GlobalLookup globalLookup) {
    if (globalLookup == nullptr) {
        return 0;
    }
    const auto productInfo = static_cast<uint64_t>(
        reinterpret_cast<uintptr_t>(globalLookup(FENNRAKE_SERVICE_PRODUCT, 0)));
    // A product value of 0x5A70 gives 0x5A7, build 1447.
    return static_cast<int32_t>((productInfo >> 4) & 0xFFFu);
}

Selection readSelection(const HostInterfaceState* state) {
    Selection selection;
    if (state == nullptr || state->selectedItems == nullptr) {
        return selection;
    }
    // Borrowed, not copied: the selection is usable only while the host's list stays valid.
    selection.items = state->selectedItems;
    while (selection.items[selection.count] != 0) {
        ++selection.count;
    }
    return selection;
}

void runCommand(const CommandRecord* record, const char* text) {
    if (record == nullptr || record->runCommand == nullptr) {
        return;
    }
    record->runCommand(record->hostData, text);
}

void refreshLayout(const CommandRecord* record) {
    runCommand(record, "Refresh");
}

void setDynamicUpdate(const CommandRecord* record, int32_t n) {
    // The longest text is 14 characters plus 11 for -2147483648, 25 in all.
    TextBuilder<32> text;
    text.append("DynamicUpdate ");
    text.appendInteger(n);
    runCommand(record, text.c_str());
}

DynamicUpdatePause::DynamicUpdatePause(const CommandRecord* record, int32_t saved, bool pause)
    : record_(record), saved_(saved), active_(pause && saved != 0) {
    if (active_) {
        runCommand(record_, "DynamicUpdate 0");
    }
}

DynamicUpdatePause::~DynamicUpdatePause() {
    // Restores only what the constructor switched off; the record must still be alive here.
    if (active_) {
        setDynamicUpdate(record_, saved_);
    }
}

}  // namespace fennrake
