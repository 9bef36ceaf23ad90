// The dialog's event functions and hotkeys: frame settling, the mode and curve rules with
// their ghosting, toggles, shortcut buttons, number texts, the item popup and every key.
#include <cmath>
#include <functional>

#include "tests/dialog/dialog_fixture.h"

namespace dialogtest {
namespace {

using Steps = std::vector<DialogStep>;
using sim::ControlState;
using sim::PanelState;

// Frame 3 is current (time 0.1 s at 30 fps); the preview range is 12 to 60.
class KeysTest : public DialogTest {
  protected:
    KeysTest() {
        // The keys "c" and "C" take their frame from this time (0.1 * 30 = 3), while "p" and "P"
        // take theirs from the preview range. The four results differ from the frames of
        // rangeSetup, so a key that did nothing would show.
        scene.currentTime = 0.1;
        scene.previewFirstFrame = 12;
        scene.previewLastFrame = 60;
    }
    // Starts in mode "3: Copy Sequence" (every frame field enabled) with frames 10, 20, 5.
    static Steps rangeSetup() {
        // The mode comes first, because "-" and "Shift" are ghosted in other modes and typing into
        // a ghosted field is ignored. "Frame" comes before "-" since a start that passes the end
        // moves the end, which the next step then sets to 20.
        return {DialogStep::choose("mode", 2), DialogStep::type("Frame", "10"),
                DialogStep::type("-", "20"), DialogStep::type("Shift", "5")};
    }
};

// A control that was not found counts as off, so a missing one shows up only where on is expected.
bool on(const ControlState* c) {
    return c != nullptr && c->integer != 0;
}

// The setup steps run first, then the key with or without the modifier, then a cancel. The check
// reads the panel as that run left it.
struct KeyCase {
    const char* name;
    Steps setup;
    int32_t key;
    bool modifier;
    std::function<void(const PanelState&)> check;
};

// Compares the texts as shown, not numbers. A field that does not exist gives a "<missing ...>"
// text, so it fails the comparison instead of being dereferenced as null.
void expectFrames(const PanelState& p, const char* start, const char* end, const char* shift) {
    EXPECT_EQ(fieldText(p, "Frame"), start);
    EXPECT_EQ(fieldText(p, "-"), end);
    EXPECT_EQ(fieldText(p, "Shift"), shift);
}

// Checks both toggles on the nine channels. A channel left out of a list must be off, so a key
// that marks too much fails as well as one that marks too little.
void expectTargets(const PanelState& p, std::initializer_list<int> targets,
                   std::initializer_list<int> reverses) {
    for (int s = 0; s < 9; ++s) {
        const bool target = std::find(targets.begin(), targets.end(), s) != targets.end();
        const bool reverse = std::find(reverses.begin(), reverses.end(), s) != reverses.end();
        EXPECT_EQ(on(p.toggle('A', s)), target) << "A " << s;
        EXPECT_EQ(on(p.toggle('R', s)), reverse) << "R " << s;
    }
}

TEST_F(KeysTest, EveryKeyOfTheTableActsAndIsUsed) {
    const Steps range = rangeSetup();
    // Works on a copy, so the shared range steps stay as they are. The added steps run after them
    // and therefore win where they set the same control.
    auto withRange = [&](Steps more) {
        Steps steps = range;
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    // Switching to mode index 0 after the frames were typed ghosts "-" and "Shift" but keeps their
    // numbers. That is why the "ghosted" cases still expect 10, 20 and 5.
    const Steps single = withRange({DialogStep::choose("mode", 0)});
    // The mode must change before the curve is chosen, because the range mode of the setup ghosts
    // the "Curve" popup.
    const Steps tcb =
        withRange({DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", "TCB")});
    // The start has to stay below the end, and the field just changed wins. "C" sets the end to 3,
    // below the start of 10, so the start moves to 2. The step keys change the start by 5 (0x1010
    // down, 0x1011 up) or by 1 (0x1012 up, 0x1013 down), and by 10 with the modifier. 10 + 10 = 20
    // meets the end of 20, so the end moves on to 21.
    const std::vector<KeyCase> cases = {
        {"c", range, 'c', false, [](const PanelState& p) { expectFrames(p, "3", "20", "5"); }},
        {"p", range, 'p', false, [](const PanelState& p) { expectFrames(p, "12", "20", "5"); }},
        {"C", range, 'C', false, [](const PanelState& p) { expectFrames(p, "2", "3", "5"); }},
        {"C ghosted", single, 'C', false,
         [](const PanelState& p) { expectFrames(p, "10", "20", "5"); }},
        {"P", range, 'P', false, [](const PanelState& p) { expectFrames(p, "10", "60", "5"); }},
        {"P ghosted", single, 'P', false,
         [](const PanelState& p) { expectFrames(p, "10", "20", "5"); }},
        {"o", range, 'o', false, [](const PanelState& p) { expectFrames(p, "10", "20", "0"); }},
        {"o ghosted", single, 'o', false,
         [](const PanelState& p) { expectFrames(p, "10", "20", "5"); }},
        {"t with TCB", tcb, 't', false,
         [](const PanelState& p) { EXPECT_EQ(fieldText(p, "T"), "1.0"); }},
        {"t twice",
         withRange({DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", "TCB"),
                    DialogStep::pressKey('t')}),
         't', false, [](const PanelState& p) { EXPECT_EQ(fieldText(p, "T"), "0.0"); }},
        {"t with Linear",
         withRange({DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", "TCB"),
                    DialogStep::type("T", "0.25"), DialogStep::chooseLabel("Curve", "Linear")}),
         't', false, [](const PanelState& p) { EXPECT_EQ(fieldText(p, "T"), "0.25"); }},
        {"space", tcb, ' ', false,
         [](const PanelState& p) {
             // The space key puts the curve popup back to its first entry. As that is not "TCB",
             // the curve rule must run too and ghost the fields that the setup had enabled.
             EXPECT_EQ(p.popup("Curve")->integer, 0);
             for (const char* f : {"T", "C", "B"})
                 EXPECT_TRUE(p.edit(f)->ghosted) << f;
             EXPECT_TRUE(p.button("t")->ghosted);
         }},
        {"q",
         {},
         'q',
         false,
         [](const PanelState& p) {
             // Each of the three group keys takes three neighbouring channels: "q" 0 to 2, "w" 3
             // to 5 and "e" 6 to 8. A second press turns the group off again, as "q twice" shows.
             expectTargets(p, {0, 1, 2}, {});
         }},
        {"w",
         {},
         'w',
         false,
         [](const PanelState& p) {
             expectTargets(p, {3, 4, 5}, {});
         }},
        {"e",
         {},
         'e',
         false,
         [](const PanelState& p) {
             expectTargets(p, {6, 7, 8}, {});
         }},
        {"q twice",
         {DialogStep::pressKey('q')},
         'q',
         false,
         [](const PanelState& p) { expectTargets(p, {}, {}); }},
        {"Q",
         {},
         'Q',
         false,
         [](const PanelState& p) {
             // The capital letter marks the whole group as targets but reverses only some of it:
             // channel 0 here, channels 3 and 5 for "W".
             expectTargets(p, {0, 1, 2}, {0});
         }},
        {"W",
         {},
         'W',
         false,
         [](const PanelState& p) {
             expectTargets(p, {3, 4, 5}, {3, 5});
         }},
        {"r",
         {DialogStep::check('r', true)},
         'r',
         false,
         [](const PanelState& p) { EXPECT_FALSE(on(p.checkBox('r'))); }},
        {"s",
         {DialogStep::choose("mode", 1), DialogStep::check('s', false)},
         's',
         false,
         [](const PanelState& p) { EXPECT_TRUE(on(p.checkBox('s'))); }},
        {"s ghosted",
         {DialogStep::choose("mode", 1), DialogStep::check('s', false),
          DialogStep::choose("mode", 0)},
         's',
         false,
         [](const PanelState& p) { EXPECT_FALSE(on(p.checkBox('s'))); }},
        {"Tab",
         {},
         9,
         false,
         [](const PanelState& p) { EXPECT_EQ(p.focus, p.edit("Frame")->order); }},
        {"Ctrl+Q",
         {},
         17,
         false,
         [](const PanelState& p) { EXPECT_EQ(p.focus, p.valueField(0)->order); }},
        {"Ctrl+W",
         {},
         23,
         false,
         [](const PanelState& p) { EXPECT_EQ(p.focus, p.valueField(3)->order); }},
        {"Ctrl+E",
         {},
         5,
         false,
         [](const PanelState& p) { EXPECT_EQ(p.focus, p.valueField(6)->order); }},
        // Frame steps from 10 ("-" at 20 follows when passed).
        {"0x1010", range, 0x1010, false,
         [](const PanelState& p) { expectFrames(p, "5", "20", "5"); }},
        {"0x1010 +modifier", range, 0x1010, true,
         [](const PanelState& p) { expectFrames(p, "0", "20", "5"); }},
        {"0x1011", range, 0x1011, false,
         [](const PanelState& p) { expectFrames(p, "15", "20", "5"); }},
        {"0x1011 +modifier", range, 0x1011, true,
         [](const PanelState& p) { expectFrames(p, "20", "21", "5"); }},
        {"0x1012", range, 0x1012, false,
         [](const PanelState& p) { expectFrames(p, "11", "20", "5"); }},
        {"0x1012 +modifier", range, 0x1012, true,
         [](const PanelState& p) { expectFrames(p, "20", "21", "5"); }},
        {"0x1013", range, 0x1013, false,
         [](const PanelState& p) { expectFrames(p, "9", "20", "5"); }},
        {"0x1013 +modifier", range, 0x1013, true,
         [](const PanelState& p) { expectFrames(p, "0", "20", "5"); }},
        {"step past the top",
         {DialogStep::type("Frame", "32765")},
         0x1011,
         false,
         [](const PanelState& p) {
             // 32765 + 5 = 32770 is cut to 32767. The end cannot go one higher, so at the limit
             // both fields hold the same frame. The next case cuts -32760 - 10 = -32770 to -32767
             // in the same way.
             EXPECT_EQ(fieldText(p, "Frame"), "32767");
             EXPECT_EQ(fieldText(p, "-"), "32767");
         }},
        {"step past the bottom",
         {DialogStep::type("Frame", "-32760")},
         0x1010,
         true,
         [](const PanelState& p) { EXPECT_EQ(fieldText(p, "Frame"), "-32767"); }},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Steps steps = c.setup;
        steps.push_back(DialogStep::pressKey(c.key, c.modifier));
        // The cancel ends the dialog without running a mode, so only the dialog's own handling of
        // the key is tested.
        steps.push_back(DialogStep::cancel());
        run(steps);
        // The run must stop here if no key was recorded, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(panels.keyResults().empty());
        // 1 means the dialog used the key. This holds for the "ghosted" cases too: the key is
        // taken although it changes nothing.
        EXPECT_EQ(panels.keyResults().back(), 1);
        // A note here would mean that a setup step had no effect, and the check would then judge
        // the wrong starting state.
        EXPECT_TRUE(panels.scriptNotes().empty()) << panels.scriptNotes().front();
        c.check(shown());
        expectCleanHost();
    }
}

TEST_F(KeysTest, ModeKeysChooseTheirModeAndOtherKeysAreNotUsed) {
    // The position in this string is the mode's index in the popup: "1" chooses 0, "0" chooses 9,
    // "-" 10 and "^" 11. The order must follow the popup's entries.
    const char keys[] = "1234567890-^";
    for (int32_t mode = 0; mode < 12; ++mode) {
        run({DialogStep::pressKey(keys[mode]), DialogStep::cancel()});
        EXPECT_EQ(panels.keyResults(), std::vector<int32_t>{1});
        EXPECT_EQ(shown().popup("mode")->integer, mode) << keys[mode];
    }
    // Case matters: "d" and "s" are used, "D" and "S" are not. 0x1014 and 0x100F lie directly
    // outside the range of the four step keys.
    for (int32_t key :
         {int32_t{'x'}, int32_t{'a'}, int32_t{'D'}, int32_t{'S'}, 27, 0x1014, 0x100F}) {
        run({DialogStep::pressKey(key), DialogStep::cancel()});
        // Comparing the whole list also proves that exactly one key was recorded, with result 0
        // for not used.
        EXPECT_EQ(panels.keyResults(), std::vector<int32_t>{0}) << key;
    }
}

TEST_F(KeysTest, EnterAndDCloseThePanelAsConfirmed) {
    for (int32_t key : {13, int32_t{'d'}}) {
        // Turning on A for X gives the run a target. Without one the confirmed run would end in a
        // warning, and the outcome would be Rejected instead of Accepted.
        run({DialogStep::choose("mode", 0), DialogStep::toggle('A', sim::X),
             DialogStep::pressKey(key)});  // the key closes the dialog: nothing may follow
        EXPECT_EQ(panels.keyResults(), std::vector<int32_t>{1});
        EXPECT_EQ(panels.lastRunResult(), 1) << key;
        // The key result and the run result only tell that the dialog closed as confirmed. This
        // checks that the command then went on to its final "Refresh" without a message.
        EXPECT_EQ(outcome().kind, Outcome::Kind::Accepted) << key;
    }
}

// The enabling rule after each mode key, starting from "TCB" in the curve popup.
TEST_F(KeysTest, GhostingFollowsTheModeOnNineAndSixChannelItems) {
    // What each mode enables: the value fields; the range controls ("-", "C", "P"; "Curve",
    // "T", "C", "B" and "t" are ghosted instead); the shift ("Shift", "o"); the check box
    // "(s)"; "Suffix"; the item popup.
    struct Enabled {
        char key;
        bool values, range, shift, self, suffix, item;
    };
    // Two patterns help when a mode is added: a mode that enables the shift also enables the
    // range, and the item popup is enabled for the first mode only.
    const Enabled modes[] = {
        {'1', true, false, false, false, false, true},    // "1: Set Value"
        {'2', false, false, false, true, false, false},   // "2: Copy"
        {'3', false, true, true, true, false, false},     // "3: Copy Sequence"
        {'4', false, false, false, false, false, false},  // "4: Copy Pair"
        {'5', false, true, true, false, false, false},    // "5: Copy Pair Sequence"
        {'6', true, false, false, false, false, false},   // "6: Add Value"
        {'7', true, false, false, true, false, false},    // "7: Add Extra"
        {'8', true, true, false, false, false, false},    // "8: Add Sequence"
        {'9', true, true, false, false, false, false},    // "9: Add Seq Extra"
        {'0', false, false, false, false, true, false},   // "0: Copy FindPair"
        {'-', false, true, true, false, true, false},     // "-:Copy FindPair Sequence"
        {'^', false, true, true, false, false, false},    // "^:Copy Sequence Own"
    };
    // This item lacks the three scale channels, 6 to 8.
    scene.addNoScaleItem("Cam");
    for (bool sixChannels : {false, true}) {
        // The first selected item decides how many channels the dialog offers, so "Cam" must come
        // before the nine-channel "Arm".
        scene.select(sixChannels ? std::vector<std::string>{"Cam", "Arm"}
                                 : std::vector<std::string>{"Body", "Arm"});
        for (const Enabled& mode : modes) {
            SCOPED_TRACE(std::string("mode key ") + mode.key + (sixChannels ? " six" : " nine"));
            // "TCB" is chosen in a mode that enables the popup, before the mode key is pressed.
            // The curve rule would then leave T, C, B and "t" enabled, so ghosting seen later
            // comes from the mode.
            run({DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", "TCB"),
                 DialogStep::pressKey(mode.key), DialogStep::cancel()});
            const PanelState& p = shown();
            const bool value = mode.values;
            const bool range = mode.range;
            const bool shift = mode.shift;
            for (int s = 0; s < 9; ++s) {
                const bool scaleOff = sixChannels && s >= 6;
                // Value fields have two reasons to be ghosted, the missing channel and the mode.
                // The toggles below depend on the channel alone, so targets can be chosen in each
                // of these modes.
                EXPECT_EQ(p.valueField(s)->ghosted, scaleOff || !value) << s;
                EXPECT_EQ(p.toggle('A', s)->ghosted, scaleOff) << s;
                EXPECT_EQ(p.toggle('R', s)->ghosted, scaleOff) << s;
            }
            // Group 2 covers channels 6 to 8, so its buttons follow the missing scale channels.
            EXPECT_EQ(p.groupButton('A', 2)->ghosted, sixChannels);
            EXPECT_EQ(p.groupButton('R', 2)->ghosted, sixChannels);
            for (const char* f : {"-"})
                EXPECT_EQ(p.edit(f)->ghosted, !range);
            EXPECT_EQ(p.button("C")->ghosted, !range);
            EXPECT_EQ(p.button("P")->ghosted, !range);
            // The expectation turns round here: the curve controls are ghosted exactly when the
            // range controls are enabled.
            EXPECT_EQ(p.popup("Curve")->ghosted, range);
            for (const char* f : {"T", "C", "B"})
                EXPECT_EQ(p.edit(f)->ghosted, range) << f;
            EXPECT_EQ(p.button("t")->ghosted, range);
            EXPECT_EQ(p.edit("Shift")->ghosted, !shift);
            EXPECT_EQ(p.button("o")->ghosted, !shift);
            EXPECT_EQ(p.checkBox('s')->ghosted, !mode.self);
            EXPECT_EQ(p.popup("Suffix")->ghosted, !mode.suffix);
            EXPECT_EQ(p.popup("item")->ghosted, !mode.item);
            // Never touched by the rule.
            EXPECT_FALSE(p.edit("Frame")->ghosted);
            EXPECT_FALSE(p.button("c")->ghosted);
            EXPECT_FALSE(p.checkBox('r')->ghosted);
        }
    }
    expectCleanHost();
}

TEST_F(KeysTest, CurveRuleEnablesTheTcbFieldsOnlyForTcb) {
    for (const char* curve : {"Default", "TCB", "Hermite", "Bezier", "Linear", "Stepped"}) {
        // Mode index 0 leaves the curve popup enabled, so what the four controls show depends on
        // the chosen curve only.
        run({DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", curve),
             DialogStep::cancel()});
        const bool tcb = std::string(curve) == "TCB";
        for (const char* f : {"T", "C", "B"})
            EXPECT_EQ(shown().edit(f)->ghosted, !tcb) << curve;
        EXPECT_EQ(shown().button("t")->ghosted, !tcb) << curve;
    }
}

TEST_F(KeysTest, FrameFieldsSettle) {
    struct Case {
        const char* name;
        Steps steps;
        const char* start;
        const char* end;
        const char* shift;
    };
    // Numbers are cut to -32767 to 32767 first, then the other frame field gives way. 25 passes
    // the end of 20, so the end becomes 26; an end of 5 pulls the start to 4. Cut at a limit, both
    // fields meet there. Text is read up to where the integer stops, so "  12.9 frames" gives 12.
    // The shift has the same limits but is not tied to the other two. With "c then C" the start is
    // 3 and the end is set to 3 as well, so the start drops to 2.
    const Case cases[] = {
        {"start past the top", {DialogStep::type("Frame", "40000")}, "32767", "32767", "5"},
        {"end past the bottom", {DialogStep::type("-", "-40000")}, "-32767", "-32767", "5"},
        {"start passes end", {DialogStep::type("Frame", "25")}, "25", "26", "5"},
        {"end passes start", {DialogStep::type("-", "5")}, "4", "5", "5"},
        {"start below end", {DialogStep::type("Frame", "15")}, "15", "20", "5"},
        {"text without a number", {DialogStep::type("Frame", "abc")}, "0", "20", "5"},
        {"leading integer", {DialogStep::type("Frame", "  12.9 frames")}, "12", "20", "5"},
        {"huge number", {DialogStep::type("Frame", std::string(1000, '9'))}, "32767", "32767", "5"},
        {"negative shift", {DialogStep::type("Shift", "-40")}, "10", "20", "-40"},
        {"shift past the top", {DialogStep::type("Shift", "99999")}, "10", "20", "32767"},
        {"button o", {DialogStep::click("o")}, "10", "20", "0"},
        {"button c then C", {DialogStep::click("c"), DialogStep::click("C")}, "2", "3", "5"},
        {"buttons p and P", {DialogStep::click("p"), DialogStep::click("P")}, "12", "60", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts by setting the three fields again, so it does not depend on what an
        // earlier case left behind.
        Steps steps = rangeSetup();
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        steps.push_back(DialogStep::cancel());
        run(steps);
        EXPECT_TRUE(panels.scriptNotes().empty()) << panels.scriptNotes().front();
        expectFrames(shown(), c.start, c.end, c.shift);
    }
}

TEST_F(KeysTest, NumberTextsAreNormalised) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    // The text is read as a number and written back with six significant digits, so 1234567
    // becomes 1.23457e+06. A result without a decimal point gets ".0" at its end, even after an
    // exponent: 1e6 is written as 1e+06 and shown as 1e+06.0. Text that holds no number counts as
    // 0.
    const Case cases[] = {
        {"0.5", "0.5"},
        {"1", "1.0"},
        {"-2", "-2.0"},
        {"abc", "0.0"},
        {"", "0.0"},
        {"0.1234567", "0.123457"},
        {"1234567", "1.23457e+06"},
        {"1e6", "1e+06.0"},
        {"3.0e-7", "3e-07.0"},
        {".25x", "0.25"},
        {"1e999", "0.0"},  // no infinite tension reaches the keys
    };
    for (const Case& c : cases) {
        // The same text goes into the three fields in one run, as they share these rules. "TCB"
        // has to be chosen first or the fields would be ghosted and the typing ignored.
        run({DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", "TCB"),
             DialogStep::type("T", c.typed), DialogStep::type("C", c.typed),
             DialogStep::type("B", c.typed), DialogStep::cancel()});
        for (const char* f : {"T", "C", "B"})
            EXPECT_EQ(fieldText(shown(), f), c.shown) << c.typed;
    }
}

TEST_F(KeysTest, ValueFieldsAndReverseTogglesMarkTargets) {
    // The first run only finds out what H shows. The number is copied before the next run replaces
    // the panel, so that exactly the same value can be entered again.
    run({DialogStep::cancel()});
    const double shownH = shown().valueField(sim::H)->number;
    // On Z the steps turn A on, then R on and off again, which must leave A on and R off.
    run({DialogStep::choose("mode", 0), DialogStep::value(sim::H, shownH),
         DialogStep::value(sim::X, 2.5), DialogStep::toggle('R', sim::Y),
         DialogStep::toggle('A', sim::Z), DialogStep::toggle('R', sim::Z),
         DialogStep::toggle('R', sim::Z), DialogStep::cancel()});
    // H kept its value: no target. X changed: target. R on Y turns A on; R off leaves A on.
    expectTargets(shown(), {sim::X, sim::Y, sim::Z}, {sim::Y});
}

TEST_F(KeysTest, ItemPopupReloadsTheFieldsFromTheChosenItem) {
    // The angle is stored in radians; a quarter turn is used so that the field should show 90
    // degrees.
    scene.addNoScaleItem("Cam").envelope(sim::H).addKey(0.0, 3.141592653589793 / 2);
    // Nine channels (the first item), values from the six-channel item behind it.
    scene.select({"Body", "Cam", "Arm"});
    // The dialog opens with the values of the last selected item, "Arm". Choosing entry 0 must
    // replace them with those of "Body", the first in the selection.
    run({DialogStep::choose("mode", 0), DialogStep::toggle('A', sim::SX),
         DialogStep::choose("item", 0), DialogStep::cancel()});
    for (int s = 0; s < 9; ++s) {
        const double body = 10.0 + s;
        // Channels 3 to 5 are angles and are shown in degrees: channel 3 of "Body" holds 13
        // radians and shows about 744.85. The other channels are shown as stored.
        const double expected = s >= 3 && s < 6 ? body * 180.0 / 3.141592653589793 : body;
        EXPECT_DOUBLE_EQ(shown().valueField(s)->number, expected) << s;
    }
    EXPECT_TRUE(on(shown().toggle('A', sim::SX)));  // toggles keep their state

    run({DialogStep::choose("mode", 0), DialogStep::choose("item", 1), DialogStep::cancel()});
    // The conversion from radians may round in the last digits, hence the small tolerance.
    EXPECT_NEAR(shown().valueField(sim::H)->number, 90.0, 1e-12);
    // "Cam" has no scale channels, but the fields exist because the first item has nine. They fall
    // back to 1.
    for (int s = 6; s < 9; ++s)
        EXPECT_EQ(shown().valueField(s)->number, 1.0) << s;
    expectCleanHost();  // no null channel reached the host
}

TEST_F(KeysTest, GhostedControlsIgnoreScriptedClicks) {
    // Mode index 0 ghosts "Shift", so the typed 7 must not arrive and the field still reads 0.
    run({DialogStep::choose("mode", 0), DialogStep::type("Shift", "7"), DialogStep::cancel()});
    EXPECT_EQ(fieldText(shown(), "Shift"), "0");
    // Exactly one note shows that the other steps acted. The ASSERT also guards the access to
    // element 0 below.
    ASSERT_EQ(panels.scriptNotes().size(), 1u);
    EXPECT_NE(panels.scriptNotes()[0].find("ghosted"), std::string::npos);
}

}  // namespace
}  // namespace dialogtest
