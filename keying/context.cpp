/*
 * Prepares and runs one keying command. prepareKeyingContext fills a KeyingContext from the host's
 * service tables, the selection and the current channel values, and runKeyingMode then reads the
 * chosen mode from the shared keying settings, hands the context to that mode and shows its
 * failure or empty result. Preparation has to return Ready before a run, because the modes and the
 * reporting use the service pointers without checking them again here.
 */
#include "keying/context.h"

#include "keying/modes.h"
#include "keying/primitives.h"
#include "keying/settings.h"
#include "keying/texts.h"

namespace fennrake {

namespace {

// The value of a slot that an item does not have: 0, and 1 for scale.
double neutralValue(int slot) {
    // Slots 6 to 8 are SX, SY and SZ, so slot 5 gives 0.0 and slot 6 gives 1.0.
    return slot >= 6 ? 1.0 : 0.0;
}

void showMessage(MessageFunction show, const char* text, const char* secondText) {
    if (show != nullptr) {
        show(text, secondText);
    }
}

// Shows what a mode's result means to the user: text 0 as a notice when a mode that counts
// found no valid key, "memErr" when memory ran out. Anything else shows nothing.
void reportModeResult(const KeyingContext& context, int32_t mode, int32_t result) {
    // Tested ahead of the mode, so a memory failure is shown whichever mode returned it.
    if (result == KeyingOutOfMemory) {
        showMessage(context.messages->showError, "memErr", nullptr);
        return;
    }
    // A 0 means "no key found" only for these four modes. The pair and find-pair modes are left
    // out, so a 0 from them stays silent, as does the fixed 0 that dispatchMode returns for modes
    // without a result.
    const bool counts = mode == static_cast<int32_t>(KeyingMode::CopySequence) ||
                        mode == static_cast<int32_t>(KeyingMode::AddSequence) ||
                        mode == static_cast<int32_t>(KeyingMode::AddSeqExtra) ||
                        mode == static_cast<int32_t>(KeyingMode::CopySequenceOwn);
    if (counts && result == 0) {
        showMessage(context.messages->showNotice,
                    messageText(MessageText::NoValidKey, context.hostBuild), nullptr);
    }
}

int32_t dispatchMode(KeyingContext& context, const Selection& selection, int32_t mode) {
    switch (static_cast<KeyingMode>(mode)) {
        case KeyingMode::SetValue:
            setValueMode(context, selection);
            return 0;
        case KeyingMode::Copy:
            copyMode(context, selection);
            return 0;
        case KeyingMode::CopySequence:
            return copySequenceMode(context, selection);
        case KeyingMode::CopyPair:
            return copyPairMode(context, selection, false);
        case KeyingMode::CopyPairSequence:
            return copyPairMode(context, selection, true);
        case KeyingMode::AddValue:
            addValueMode(context, selection);
            return 0;
        case KeyingMode::AddExtra:
            addExtraMode(context, selection);
            return 0;
        case KeyingMode::AddSequence:
            return addSequenceMode(context, selection);
        case KeyingMode::AddSeqExtra:
            return addSeqExtraMode(context, selection);
        case KeyingMode::CopyFindPair:
            return copyFindPairMode(context, selection, false);
        case KeyingMode::CopyFindPairSequence:
            return copyFindPairMode(context, selection, true);
        case KeyingMode::CopySequenceOwn:
            return copySequenceOwnMode(context, selection);
    }
    return 0;  // bits 0-3 can hold 12 to 15, which name no mode: nothing to do
}

}  // namespace

namespace {

// The context's service tables in the host's lookup order; false when one is missing.
bool lookupKeyingServices(GlobalLookup globalLookup, KeyingContext& context,
                          const HostSceneState*& scene) {
    // Each pointer is stored as soon as it is found, so after a false return the context is partly
    // filled: the tables before the missing one are set and the later ones keep what the caller
    // had there.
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
    // The scene table goes back through the reference parameter because the context keeps only the
    // frame rate taken from it.
    scene = lookupService<HostSceneState>(globalLookup, FENNRAKE_SERVICE_SCENE);
    return scene != nullptr;
}

}  // namespace

KeyingPreparation prepareKeyingContext(GlobalLookup globalLookup, KeyingContext& context) {
    const HostSceneState* scene = nullptr;
    if (!lookupKeyingServices(globalLookup, context, scene)) {
        return KeyingPreparation::NoService;
    }
    const Selection selection = readSelection(context.interfaceState);
    context.selection = selection;
    context.frameRate = scene->frameRate;
    context.secondsPerFrame = 1.0 / context.frameRate;
    // The count is clamped before narrowing to 32 bits. A huge count could otherwise turn
    // negative, which runKeyingMode takes as "no limit".
    context.selectedCount = selection.count > static_cast<size_t>(INT32_MAX)
                                ? INT32_MAX
                                : static_cast<int32_t>(selection.count);
    context.keyShape = kKeepShape;
    context.channelCount = kSlotCount;
    // Nothing selected: the command stops here, before it asks the host for anything more.
    if (selection.empty()) {
        // On this path hostBuild, getLimits and values are not written.
        return KeyingPreparation::NothingSelected;
    }
    context.hostBuild = hostBuild(globalLookup);
    context.getLimits = selectLimitsReader(context.hostBuild);
    // The first item decides the channel count while the last one supplies the values. This must
    // be settled before loadCurrentValues, which reads channelCount.
    if (itemKind(selection.first()) == ItemKindNoScale) {
        context.channelCount = 6;
    }
    loadCurrentValues(context, selection.last());
    return KeyingPreparation::Ready;
}

void loadCurrentValues(KeyingContext& context, ItemId item) {
    // All nine slots are filled first, so both a six-channel count and an early end of the walk
    // leave usable values behind.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        context.values[slot] = neutralValue(slot);
    }
    const double now = context.interfaceState->currentTime;
    ChannelWalk walk = startChannelWalk(context.items, item);
    // Slots are matched by position: the nth channel of the walk fills slot n. The second bound
    // keeps a larger channelCount from writing past the array.
    for (int slot = 0; slot < context.channelCount && slot < kSlotCount; ++slot) {
        const ChannelHandle channel = walk.next(context.channels);
        if (channel == nullptr) {
            break;  // the item's group ended early: its remaining slots stay neutral
        }
        context.values[slot] = context.channels->channelValueAt(channel, now);
    }
}

int32_t runKeyingMode(KeyingContext& context, const Selection& selection) {
    // The modes never look past the count the context was filled with.
    Selection items = selection;
    // The cap only lowers the count: with selectedCount 2, a selection of 5 is cut to 2 and a
    // selection of 1 stays 1.
    if (context.selectedCount >= 0 && items.count > static_cast<size_t>(context.selectedCount)) {
        items.count = static_cast<size_t>(context.selectedCount);
    }
    // Checked before the settings are read, so neither a mode nor the "no valid key" notice can
    // follow from the mode bits stored there.
    if (context.noModeChosen) {
        return 0;
    }
    const int32_t mode = keyingSettings().mode();
    const int32_t result = dispatchMode(context, items, mode);
    reportModeResult(context, mode, result);
    return result;
}

}  // namespace fennrake
