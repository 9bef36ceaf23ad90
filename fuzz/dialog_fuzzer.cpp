// Fuzzes the keying dialog: arbitrary sequences of key codes (with and without the modifier),
// menu presses at arbitrary positions with arbitrary choices, arbitrary field texts, values and
// popup indices, then confirm or cancel. Afterwards the remembered settings keep their
// invariants and every panel, control and menu the dialog made is released.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "keying/context.h"
#include "keying/dialog.h"
#include "keying/settings.h"
#include "limits/limits_reader.h"
#include "module/host.h"
#include "sim/host.h"
#include "sim/panel.h"
#include "sim/scene.h"

namespace {

using sim::DialogStep;

const char* const kFields[] = {"Frame", "-", "Shift", "T", "C", "B"};
const char* const kPopups[] = {"mode", "item", "Curve", "Suffix"};
const char* const kButtons[] = {"c", "C", "p", "P", "o", "t"};
// Keys the dialog knows, so that most presses do something; any other code is tried as well.
const int32_t kKeys[] = {'0', '1', '2', '3', '4', '5', '6', '7',    '8',    '9',    '-',   '^', 'F',
                         'A', 'R', 'c', 'p', 'C', 'P', 'o', 't',    ' ',    'q',    'w',   'e', 'Q',
                         'W', 'r', 's', 9,   17,  23,  5,   0x1010, 0x1011, 0x1012, 0x1013};

// A frame number as a field text: often one at or just past the limits of the frame fields,
// which random bytes almost never spell, sometimes with a fraction or a leading space.
std::string frameText(fuzz::Input& in) {
    const int32_t kEdges[] = {-32768, -32767, -32766, -1, 0, 1, 32766, 32767, 32768};
    const int32_t frame =
        (in.byte() & 1) != 0 ? kEdges[in.byte() % std::size(kEdges)] : in.small(-40000, 40000);
    std::string text = std::to_string(frame);
    switch (in.byte() % 4) {
        case 1:
            return text + ".5";
        case 2:
            return " " + text;
        default:
            return text;
    }
}

DialogStep nextStep(fuzz::Input& in) {
    switch (in.byte() % 10) {
        case 0:
            return DialogStep::pressKey(kKeys[in.byte() % std::size(kKeys)], (in.byte() & 1) != 0);
        case 1:
            return DialogStep::pressKey(in.small(-2, 0x1100), (in.byte() & 1) != 0);
        case 2:
            return DialogStep::menu(in.small(-20, 380), in.small(-20, 250), in.small(-2, 12),
                                    (in.byte() & 7) == 0 ? in.small(0, 300) : 224);
        case 3: {
            const char* field = kFields[in.byte() % std::size(kFields)];
            return DialogStep::type(field, (in.byte() & 1) != 0 ? frameText(in) : in.text(48));
        }
        case 4:
            return DialogStep::value(in.byte() % 9, in.f64());
        case 5:
            return DialogStep::choose(kPopups[in.byte() % std::size(kPopups)], in.small(-2, 14));
        case 6:
            return DialogStep::toggle((in.byte() & 1) != 0 ? 'A' : 'R', in.byte() % 9);
        case 7:
            return DialogStep::group((in.byte() & 1) != 0 ? 'A' : 'R', in.byte() % 3);
        case 8:
            return DialogStep::click(kButtons[in.byte() % std::size(kButtons)]);
        default:
            return DialogStep::check((in.byte() & 1) != 0 ? 's' : 'r', (in.byte() & 1) != 0);
    }
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

// What the settings must hold whatever the dialog went through.
void checkSettings(const fennrake::KeyingSettings& settings) {
    const uint32_t zeroBits = (3u << 6) | (3u << 26) | (1u << 31);
    check((settings.flags & zeroBits) == 0);
    check(settings.mode() >= 0 && settings.mode() < 12);
    check(settings.pairNaming() >= 0 && settings.pairNaming() <= 2);
    check(settings.interpolation >= 0 && settings.interpolation <= 5);
    for (int32_t frame : {settings.startFrame, settings.endFrame, settings.frameShift}) {
        check(frame >= -32767 && frame <= 32767);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    sim::Scene scene;
    const bool sixChannels = (in.byte() & 1) != 0;
    sim::Item& first = sixChannels ? scene.addNoScaleItem("Cam") : scene.addObject("Body");
    scene.addObject("Arm_L").envelope(sim::H).addKey(0.0, 1.5);
    scene.addObject("Arm_R");
    scene.selection = {first.id};
    for (int i = in.byte() % 3; i > 0; --i)
        scene.selection.push_back(scene.items()[i].id);
    scene.frameRate = (in.byte() & 1) != 0 ? 24.0 : 30.0;
    scene.currentTime = in.small(-40000, 40000) / scene.frameRate;
    scene.previewFirstFrame = in.small(-40000, 40000);
    scene.previewLastFrame = in.small(-40000, 40000);
    scene.build = in.small(0, 4095);

    sim::Host host(scene);
    sim::PanelHost panels(host);
    std::vector<DialogStep> steps;
    while (!in.empty() && steps.size() < 64)
        steps.push_back(nextStep(in));
    steps.push_back((data[size > 0 ? size - 1 : 0] & 1) != 0 ? DialogStep::confirm()
                                                             : DialogStep::cancel());
    // Applied as a user would click, skipping what cannot be done (a ghosted control, an entry
    // not in the list), so that a sequence goes on past such a step; a script would stop there.
    panels.setDriver([&steps](sim::PanelHost& driven) {
        for (const DialogStep& step : steps) {
            driven.apply(step);
        }
    });

    host.makeCurrent();
    const GlobalLookup lookup = host.globalLookup();
    fennrake::KeyingContext context{};
    check(fennrake::prepareKeyingContext(lookup, context) == fennrake::KeyingPreparation::Ready);
    check(context.channelCount == (sixChannels ? 6 : 9));

    const int32_t result = fennrake::runKeyingDialog(lookup, context);
    check(result >= -5 && result <= 2);
    checkSettings(fennrake::keyingSettings());
    check(context.keyShape == 0 || context.keyShape == 1 ||
          (context.keyShape >= 3 && context.keyShape <= 6));
    for (int s = context.channelCount; s < 9; ++s) {
        check(context.channelTarget[s] == 0 && context.channelReverse[s] == 0);
    }
    check(panels.livePanels() == 0 && panels.liveControls() == 0 && panels.liveMenus() == 0);
    check(host.violations().empty());
    return 0;
}
