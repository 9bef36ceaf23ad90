// The activation of the keying command: gathers the services, the frame rate, the host build
// and the selection into a context, runs the dialog, and after a confirmed dialog runs the
// chosen mode with dynamic update switched off, then refreshes Layout.
#include "keying/context.h"
#include "keying/dialog.h"
#include "keying/texts.h"
#include "module/commands.h"

namespace fennrake {

namespace {

void showMessage(MessageFunction show, const char* text, const char* secondText) {
    if (show != nullptr) {
        show(text, secondText);
    }
}

void showWarningText(const KeyingContext& context, MessageText which) {
    showMessage(context.messages->showWarning, messageText(which, context.hostBuild), nullptr);
}

// Shows the dialog's objection, if any. True when the run goes on to the mode.
bool acceptDialogResult(const KeyingContext& context, int32_t result) {
    switch (result) {
        case KeyingOutOfMemory:
            showMessage(context.messages->showError, "memErr", "panel");
            return false;
        case KeyingSameFrames:
            showWarningText(context, MessageText::SameFrames);
            return false;
        case KeyingFrameOutOfRange:
            showWarningText(context, MessageText::FrameOutOfRange);
            return false;
        case KeyingTwoItemsNeeded:
            showWarningText(context, MessageText::TwoItemsNeeded);
            return false;
        case KeyingNoTarget:
            showWarningText(context, MessageText::NoTarget);
            return false;
        case KeyingCancelled:
        case KeyingNoService:
            return false;
        default:
            return true;
    }
}

}  // namespace

int32_t activateTallimorph(int32_t, GlobalLookup globalLookup, void* commandRecord, void*) {
    KeyingContext context{};
    switch (prepareKeyingContext(globalLookup, context)) {
        case KeyingPreparation::NoService:
            return kActivationNoService;
        case KeyingPreparation::NothingSelected:
            return kActivationDone;
        case KeyingPreparation::Ready:
            break;
    }

    const int32_t result = runKeyingDialog(globalLookup, context);
    if (result == KeyingNoService) {
        return kActivationNoService;
    }
    if (!acceptDialogResult(context, result)) {
        return kActivationDone;
    }

    const auto* record = static_cast<const CommandRecord*>(commandRecord);
    {
        const DynamicUpdatePause pause(record, context.interfaceState->dynamicUpdate, true);
        // The selection the run began with, not one the host may have handed out since.
        runKeyingMode(context, context.selection);
    }
    refreshLayout(record);
    return kActivationDone;
}

}  // namespace fennrake
