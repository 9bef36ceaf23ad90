// The dialog as it opens: every control in its order with kind, descriptor, label, position
// and initial value; the panel's size and position; the labels of both encodings.
#include <cmath>
#include <optional>

#include "tests/dialog/dialog_fixture.h"

namespace dialogtest {
namespace {

// Holds the values compared for one control. The label is optional because a control without a
// label (nullopt) is a different expectation from one whose label is the empty string, as the
// borders have.
struct ExpectedControl {
    const char* kind;
    int32_t type, width, height;
    std::optional<std::string> label;
    int32_t x, y;
};

// The 66 controls in the order the dialog adds them.
std::vector<ExpectedControl> expectedControls(const std::string& includeSelf,
                                              const std::string& applyLimits) {
    // Order matters because the tests address controls by index: 0-3 are the popups, 4-9 the edit
    // fields, 10-18 the value fields, 19-30 the plain buttons, 31-48 the per-slot A and R toggles,
    // 49-51 the borders, 52-53 the check boxes and 54-65 the texts. Inserting a control shifts
    // each later index used below.
    std::vector<ExpectedControl> c = {
        {"PopupControl", 9, 160, 0, std::nullopt, 5, 0},
        {"PopupControl", 9, 185, 0, std::nullopt, 169, 0},
        {"PopupControl", 9, 65, 0, "Curve", 50, 140},
        {"PopupControl", 9, 65, 0, "Suffix", 253, 166},
        {"EditControl", 1, 9, 0, "Frame", 28, 22},
        {"EditControl", 1, 9, 0, "-", 157, 22},
        {"EditControl", 1, 9, 0, "Shift", 257, 22},
        {"EditControl", 1, 7, 0, "T", 166, 140},
        {"EditControl", 1, 7, 0, "C", 242, 140},
        {"EditControl", 1, 7, 0, "B", 301, 140},
    };
    // Slots run down a column before moving right: s / 3 picks the column and s % 3 the row. Slot
    // 4 lands at x = 36 + 118 = 154, y = 48 + 22 = 70. The first column uses descriptor type 4,
    // the other two type 3.
    for (int s = 0; s < 9; ++s) {
        c.push_back({"FloatControl", s < 3 ? 4 : 3, 0, 0, std::nullopt, 36 + 118 * (s / 3),
                     48 + 22 * (s % 3)});
    }
    for (int g = 0; g < 3; ++g)
        c.push_back({"ButtonControl", 19, 16, 0, "A", 102 + 118 * g, 114});
    for (int g = 0; g < 3; ++g)
        c.push_back({"ButtonControl", 19, 16, 0, "R", 17 + 118 * g, 114});
    c.push_back({"ButtonControl", 19, 16, 0, "c", 117, 22});
    c.push_back({"ButtonControl", 19, 16, 0, "C", 220, 22});
    c.push_back({"ButtonControl", 19, 16, 0, "p", 135, 22});
    c.push_back({"ButtonControl", 19, 16, 0, "P", 238, 22});
    c.push_back({"ButtonControl", 19, 16, 0, "o", 338, 22});
    c.push_back({"ButtonControl", 19, 16, 0, "t", 220, 140});
    // A and R alternate slot by slot here, while the group buttons above come as three A and then
    // three R.
    for (int s = 0; s < 9; ++s) {
        const int32_t dx = 118 * (s / 3), y = 48 + 22 * (s % 3);
        c.push_back({"BoolButtonControl", 19, 16, 0, "A", 102 + dx, y});
        c.push_back({"BoolButtonControl", 19, 16, 0, "R", 17 + dx, y});
    }
    for (int32_t y : {43, 135, 161})
        c.push_back({"BorderControl", 19, 349, 0, "", 5, y});
    c.push_back({"BoolControl", 8, 0, 0, includeSelf, 17, 166});
    c.push_back({"BoolControl", 8, 0, 0, applyLimits, 135, 166});
    const char* const axes[] = {"X", "Y", "Z", "H", "P", "B", "X", "Y", "Z"};
    for (int s = 0; s < 9; ++s) {
        c.push_back({"TextControl", 12, 0, 0, axes[s], 1 + 118 * (s / 3), 48 + 22 * (s % 3)});
    }
    // The leading spaces of the last caption are part of the label and are compared too.
    const char* const captions[] = {"Position", "Rotation", "  Scale"};
    for (int g = 0; g < 3; ++g)
        c.push_back({"TextControl", 12, 0, 0, captions[g], 41 + 118 * g, 114});
    return c;
}

TEST_F(DialogTest, ControlsInOrderWithDescriptorLabelPositionAndInitialValue) {
    scene.frameRate = 24.0;
    // The time times the rate may not give exactly 7, so a conversion that simply truncated could
    // show 6 if the product fell just below.
    scene.currentTime = 7.0 / 24.0;  // frame 7, not exactly representable in seconds
    run({DialogStep::cancel()});
    ASSERT_EQ(result, 0);
    const sim::PanelState& panel = shown();
    const auto expected =
        expectedControls(japanese::kIncludeSelf.utf8, japanese::kApplyLimits.utf8);
    // Stops here on a mismatch, since the loop and the fixed indices below would otherwise read
    // past the end of the list.
    ASSERT_EQ(panel.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i));
        const sim::ControlState& got = panel.controls[i];
        EXPECT_EQ(got.kind, expected[i].kind);
        EXPECT_EQ(got.type, expected[i].type);
        EXPECT_EQ(got.width, expected[i].width);
        EXPECT_EQ(got.height, expected[i].height);
        EXPECT_EQ(got.label, expected[i].label);
        EXPECT_EQ(got.x, expected[i].x);
        EXPECT_EQ(got.y, expected[i].y);
    }
    // Lists: the mode labels, the curves, the suffixes, the copied item names, empty text lists.
    EXPECT_EQ(panel.controls[0].items.size(), 12u);
    EXPECT_EQ(panel.controls[0].items[10], "-:Copy FindPair Sequence");
    EXPECT_EQ(panel.controls[1].items, (std::vector<std::string>{"Body", "Arm"}));
    EXPECT_EQ(panel.controls[2].items, (std::vector<std::string>{"Default", "TCB", "Hermite",
                                                                 "Bezier", "Linear", "Stepped"}));
    EXPECT_EQ(panel.controls[3].items, (std::vector<std::string>{"str_L:R", "str-L:R", "str L:R"}));
    // Text controls carry a list that exists but is empty, which is told apart from having no list
    // at all.
    for (size_t i = 54; i < 66; ++i) {
        EXPECT_TRUE(panel.controls[i].hasItems && panel.controls[i].items.empty()) << i;
    }
    for (size_t i = 4; i < 49; ++i) {
        EXPECT_FALSE(panel.controls[i].hasItems) << i;
    }
    EXPECT_EQ(panel.controls[52].widthSet, 101);
    EXPECT_EQ(panel.controls[53].widthSet, 101);

    // Initial values: frames from the current frame, TCB texts, the last item's values.
    EXPECT_EQ(fieldText(panel, "Frame"), "7");
    // The end frame opens one after the current frame: 7 gives 8.
    EXPECT_EQ(fieldText(panel, "-"), "8");
    EXPECT_EQ(fieldText(panel, "Shift"), "0");
    for (const char* f : {"T", "C", "B"})
        EXPECT_EQ(fieldText(panel, f), "0.0") << f;
    // The index counts from zero, so 1 is the second of the two selected items. The values checked
    // below are therefore those of "Arm".
    EXPECT_EQ(panel.popup("item")->integer, 1);
    const double pi = 3.141592653589793;
    for (int s = 0; s < 9; ++s) {
        // Slots 0-5 hold 0.1 to 0.6 and slots 6-8 hold 1.5, 2.0 and 2.5. Rotation slots are shown
        // in degrees: slot 3 holds 0.4 radians and must read about 22.918.
        const double value = s < 6 ? 0.1 * (s + 1) : 1.0 + 0.5 * (s - 5);
        const double shownValue = s >= 3 && s < 6 ? value * 180.0 / pi : value;
        EXPECT_DOUBLE_EQ(panel.valueField(s)->number, shownValue) << s;
        EXPECT_EQ(panel.toggle('A', s)->integer, 0);
        EXPECT_EQ(panel.toggle('R', s)->integer, 0);
    }
    expectCleanHost();
}

TEST_F(DialogTest, PanelTitleSizeRunFlagsAndMenu) {
    run({DialogStep::cancel()});
    const sim::PanelState& panel = shown();
    EXPECT_EQ(panel.title, "Tallimorph");
    EXPECT_EQ(panel.width, 362);
    EXPECT_EQ(panel.height, 226);
    EXPECT_EQ(panels.lastRunFlags(), 11);
    ASSERT_EQ(panels.menuDescriptors().size(), 1u);
    EXPECT_EQ(panels.menuDescriptors()[0].style, 18);
    EXPECT_EQ(panels.menuDescriptors()[0].width, 145);
    EXPECT_EQ(panels.panelsCreated(), 1);
    EXPECT_EQ(panels.menusCreated(), 1);
    expectCleanHost();
}

TEST_F(DialogTest, CentredOnTheDesktopWithArithmeticShifts) {
#if defined(_WIN32)
    GTEST_SKIP() << "on Windows the module measures the real desktop";
#endif
    struct Case {
        int32_t width, height, left, top;
    };
    // The expected edges follow (width - 320) >> 1 and (height - 250) >> 1: 1920 gives 1600 >> 1 =
    // 800 and 1080 gives 830 >> 1 = 415. In the last row a division by two would give 0 instead of
    // -1, which is what tells the shift from a division.
    const Case cases[] = {
        {1920, 1080, 800, 415},
        {321, 251, 0, 0},
        {300, 200, -10, -25},  // narrower than the dialog: a negative edge, used as computed
        {319, 249, -1, -1},    // -1 >> 1 stays -1 (rounds toward minus infinity)
    };
    for (const Case& c : cases) {
        scene.desktopWidth = c.width;
        scene.desktopHeight = c.height;
        run({DialogStep::cancel()});
        // A position of 0 is a valid result in the second case, so the flags confirm that the
        // dialog really set both edges.
        EXPECT_TRUE(shown().leftSet && shown().topSet);
        EXPECT_EQ(shown().left, c.left) << c.width;
        EXPECT_EQ(shown().top, c.top) << c.height;
    }
}

TEST_F(DialogTest, CheckBoxLabelsFollowTheHostBuild) {
    struct Case {
        int32_t build;
        const char* includeSelf;
        const char* applyLimits;
    };
    // 1539 and 1540 sit on either side of the switch from Shift_JIS to UTF-8. The check boxes are
    // still UTF-8 at 2600, unlike the context menu labels, which are back in Shift_JIS at 2519.
    const Case cases[] = {
        {1539, japanese::kIncludeSelf.shiftJis, japanese::kApplyLimits.shiftJis},
        {1540, japanese::kIncludeSelf.utf8, japanese::kApplyLimits.utf8},
        {2600, japanese::kIncludeSelf.utf8, japanese::kApplyLimits.utf8},
    };
    for (const Case& c : cases) {
        scene.build = c.build;
        run({DialogStep::cancel()});
        EXPECT_EQ(shown().controls[52].label, c.includeSelf) << c.build;
        EXPECT_EQ(shown().controls[53].label, c.applyLimits) << c.build;
        // Scripts find the boxes by their ASCII ending in either encoding.
        EXPECT_NE(shown().checkBox('s'), nullptr);
    }
}

TEST_F(DialogTest, LastFrameShowsTheSameEndFrame) {
    scene.frameRate = 24.0;
    // The usual end frame would be 32768 here, but the field stays at 32767, equal to the start
    // frame.
    scene.currentTime = 32767.0 / 24.0;
    run({DialogStep::cancel()});
    EXPECT_EQ(fieldText(shown(), "Frame"), "32767");
    EXPECT_EQ(fieldText(shown(), "-"), "32767");
}

TEST_F(DialogTest, ItemNamesAreCopiedAndAMissingNameIsEmpty) {
    scene.addObject("Leg").nullName = true;
    // The nameless item sits in the middle so that dropping it would shift "Arm" to index 1. It
    // keeps its place as an empty string, and the last item stays at index 2.
    scene.select({"Body", "Leg", "Arm"});
    run({DialogStep::cancel()});
    EXPECT_EQ(shown().popup("item")->items, (std::vector<std::string>{"Body", "", "Arm"}));
    EXPECT_EQ(shown().popup("item")->integer, 2);
    expectCleanHost();
}

TEST_F(DialogTest, MissingServicesOrPanelGiveTwoAndShowNothing) {
    for (const char* service : {"ContextMenuServices", "LWPanelServices"}) {
        // One service is taken away at a time and put back before the next pass, so each is shown
        // to be enough by itself to end the run with 2. The script confirms, so a Cancelled
        // outcome can't come from the script's own cancel.
        host.setMissing(service);
        run({DialogStep::confirm()});
        EXPECT_EQ(result, 2) << service;
        EXPECT_EQ(outcome().kind, Outcome::Kind::Cancelled) << service;  // nothing sent or shown
        host.setMissing(service, false);
    }
    panels.setFailPanelCreation(true);
    run({DialogStep::confirm()});
    EXPECT_EQ(result, 2);
    // The panel has to be created before the menu: when the panel fails, there must be no menu
    // left to release.
    EXPECT_EQ(panels.menusCreated(), 0);
    expectCleanHost();
}

}  // namespace
}  // namespace dialogtest
