// The activation of the keying command: gathers the services, the frame rate, the host build
// and the selection into a context, runs the dialog, and after a confirmed dialog runs the
// chosen mode with dynamic update switched off, then refreshes Layout.
#include "keying/context.h"
#include "keying/dialog.h"
#include "keying/texts.h"
#include "module/commands.h"

namespace fennrake {

namespace {

// Fills the context's service tables in the host's lookup order; false when one is missing.
bool lookupKeyingServices(GlobalLookup globalLookup, KeyingContext& context,
                          const HostSceneState*& scene) {
    context.messages = lookupService<HostMessages>(globalLookup, FENNRAKE_SERVICE_MESSAGES);
    if (context.messages == nullptr) {
        return false;
    }
    context.envelopes = lookupService<HostEnvelopes>(globalLookup, FENNRAKE_SERVICE_ENVELOPES);
    if (context.envelopes == nullptr) {
        return false;
    }
    context.channels = lookupService<HostChannels>(globalLookup, FENNRAKE_SERVICE_CHANNELS);
    if (context.channels == nullptr) {
        return false;
    }
    context.items = lookupService<HostItems>(globalLookup, FENNRAKE_SERVICE_ITEMS);
    if (context.items == nullptr) {
        return false;
    }
    context.interfaceState =
        lookupService<HostInterfaceState>(globalLookup, FENNRAKE_SERVICE_INTERFACE);
    if (context.interfaceState == nullptr) {
        return false;
    }
    context.objects = lookupService<HostObjects>(globalLookup, FENNRAKE_SERVICE_OBJECTS);
    if (context.objects == nullptr) {
        return false;
    }
    scene = lookupService<HostSceneState>(globalLookup, FENNRAKE_SERVICE_SCENE);
    return scene != nullptr;
}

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
    const HostSceneState* scene = nullptr;
    if (!lookupKeyingServices(globalLookup, context, scene)) {
        return kActivationNoService;
    }
    const Selection selection = readSelection(context.interfaceState);
    if (selection.empty()) {
        return kActivationDone;
    }
    context.frameRate = scene->frameRate;
    context.secondsPerFrame = 1.0 / context.frameRate;
    context.hostBuild = hostBuild(globalLookup);
    context.getLimits = selectLimitsReader(context.hostBuild);
    context.selectedCount = selection.count > static_cast<size_t>(INT32_MAX)
                                ? INT32_MAX
                                : static_cast<int32_t>(selection.count);
    context.channelCount = itemKind(selection.first()) == ItemKindNoScale ? 6 : kSlotCount;
    context.keyShape = 6;
    loadCurrentValues(context, selection.last());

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
        runKeyingMode(context, readSelection(context.interfaceState));
    }
    refreshLayout(record);
    return kActivationDone;
}

}  // namespace fennrake
