// Every mode confirmed and cancelled, and the checks of a confirmed dialog in their order,
// with the warning each rejection shows in both encodings.
#include <cstdio>

#include "tests/dialog/dialog_fixture.h"

namespace dialogtest {
namespace {

using Steps = std::vector<DialogStep>;

// Frames 0 to 10 and no shift (set in "3: Copy Sequence", where every frame field is enabled),
// then the mode, the X target and the closing step.
Steps modeRun(int32_t mode, DialogStep close) {
    return {DialogStep::choose("mode", 2),
            DialogStep::type("Frame", "0"),
            DialogStep::type("-", "10"),
            DialogStep::type("Shift", "0"),
            DialogStep::choose("mode", mode),
            DialogStep::toggle('A', sim::X),
            close};
}

// The X keys of both items, as "item frame value" texts in order.
std::vector<std::string> xKeys(const sim::Scene& scene) {
    std::vector<std::string> keys;
    for (const sim::Item& item : scene.items()) {
        for (const sim::KeyData& key : item.channels[sim::X].envelope.keys()) {
            char text[96];
            std::snprintf(text, sizeof text, "%s %g %g", item.name.c_str(),
                          key.time * scene.frameRate, key.value);
            keys.push_back(text);
        }
    }
    return keys;
}

// Each mode, confirmed, keys X as only that mode does; cancelled, it keys nothing. The items
// are a mirror pair (Arm_R first, Arm_L last and shown) with X keys at frames 0 and 5 and at 4
// (Arm_R) or 12 (Arm_L); in the value modes the X field is edited to 2.
TEST_F(DialogTest, EveryModeConfirmedAndCancelled) {
    scene.byName("Body").name = "Arm_R";
    scene.byName("Arm").name = "Arm_L";
    const std::vector<std::vector<std::string>> expected = {
        // 0 "1: Set Value": 2 on both at frame 0
        {"Arm_R 0 2", "Arm_R 4 14", "Arm_R 5 15", "Arm_L 0 2", "Arm_L 5 0.6", "Arm_L 12 0.9"},
        // 1 "2: Copy": Arm_L's state at the current time (frame 0) onto Arm_R at frame 0
        {"Arm_R 0 0.1", "Arm_R 4 14", "Arm_R 5 15", "Arm_L 0 0.1", "Arm_L 5 0.6", "Arm_L 12 0.9"},
        // 2 "3: Copy Sequence": Arm_L's keys of 0 to 10 replace Arm_R's there
        {"Arm_R 0 0.1", "Arm_R 5 0.6", "Arm_L 0 0.1", "Arm_L 5 0.6", "Arm_L 12 0.9"},
        // 3 "4: Copy Pair": as "2: Copy" for the one pair
        {"Arm_R 0 0.1", "Arm_R 4 14", "Arm_R 5 15", "Arm_L 0 0.1", "Arm_L 5 0.6", "Arm_L 12 0.9"},
        // 4 "5: Copy Pair Sequence"
        {"Arm_R 0 0.1", "Arm_R 5 0.6", "Arm_L 0 0.1", "Arm_L 5 0.6", "Arm_L 12 0.9"},
        // 5 "6: Add Value": 2 added at frame 0 to both
        {"Arm_R 0 12", "Arm_R 4 14", "Arm_R 5 15", "Arm_L 0 2.1", "Arm_L 5 0.6", "Arm_L 12 0.9"},
        // 6 "7: Add Extra": x1 for the last but one (Arm_R), the last left alone
        {"Arm_R 0 12", "Arm_R 4 14", "Arm_R 5 15", "Arm_L 0 0.1", "Arm_L 5 0.6", "Arm_L 12 0.9"},
        // 7 "8: Add Sequence": 2 added to every key of 0 to 10 on both
        {"Arm_R 0 12", "Arm_R 4 16", "Arm_R 5 17", "Arm_L 0 2.1", "Arm_L 5 2.6", "Arm_L 12 0.9"},
        // 8 "9: Add Seq Extra": rising from nothing at frame 0 to 2 at frame 10
        {"Arm_R 0 10", "Arm_R 4 14.8", "Arm_R 5 16", "Arm_L 0 0.1", "Arm_L 5 1.6", "Arm_L 12 0.9"},
        // 9 "0: Copy FindPair": both sides selected, each onto the other in selection order:
        // Arm_R onto Arm_L, then Arm_L (now holding Arm_R's value) back onto Arm_R
        {"Arm_R 0 10", "Arm_R 4 14", "Arm_R 5 15", "Arm_L 0 10", "Arm_L 5 0.6", "Arm_L 12 0.9"},
        // 10 "-:Copy FindPair Sequence": likewise with the keys of 0 to 10
        {"Arm_R 0 10", "Arm_R 4 14", "Arm_R 5 15", "Arm_L 0 10", "Arm_L 4 14", "Arm_L 5 15",
         "Arm_L 12 0.9"},
        // 11 "^:Copy Sequence Own": shift 0 copies each item onto itself
        {"Arm_R 0 10", "Arm_R 4 14", "Arm_R 5 15", "Arm_L 0 0.1", "Arm_L 5 0.6", "Arm_L 12 0.9"},
    };
    for (int32_t mode = 0; mode < 12; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        scene.byName("Arm_R").envelope(sim::X).setKeys(
            {{0.0, 10.0}, {4.0 / 30.0, 14.0}, {5.0 / 30.0, 15.0}});
        scene.byName("Arm_L").envelope(sim::X).setKeys(
            {{0.0, 0.1}, {5.0 / 30.0, 0.6}, {12.0 / 30.0, 0.9}});
        const std::vector<std::string> before = xKeys(scene);
        const bool valueMode = mode == 0 || (mode >= 5 && mode <= 8);  // the field is enabled
        Steps steps =
            modeRun(mode, valueMode ? DialogStep::value(sim::X, 2.0) : DialogStep::confirm());
        if (valueMode) {
            steps.push_back(DialogStep::confirm());
        }
        run(steps);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(outcome().kind, Outcome::Kind::Accepted) << kindName(outcome().kind);
        EXPECT_TRUE(panels.scriptNotes().empty()) << panels.scriptNotes().front();
        EXPECT_EQ(xKeys(scene), expected[static_cast<size_t>(mode)]);

        scene.byName("Arm_R").envelope(sim::X).setKeys(
            {{0.0, 10.0}, {4.0 / 30.0, 14.0}, {5.0 / 30.0, 15.0}});
        scene.byName("Arm_L").envelope(sim::X).setKeys(
            {{0.0, 0.1}, {5.0 / 30.0, 0.6}, {12.0 / 30.0, 0.9}});
        run(modeRun(mode, DialogStep::cancel()));
        EXPECT_EQ(outcome().kind, Outcome::Kind::Cancelled) << kindName(outcome().kind);
        EXPECT_EQ(panels.lastRunResult(), 0);
        EXPECT_EQ(xKeys(scene), before);
        expectCleanHost();
    }
}

TEST_F(DialogTest, AScriptWithoutConfirmCancels) {
    run({DialogStep::toggle('A', sim::X)});
    EXPECT_EQ(outcome().kind, Outcome::Kind::Cancelled);
    run({});
    EXPECT_EQ(outcome().kind, Outcome::Kind::Cancelled);
}

struct ValidationCase {
    const char* name;
    bool oneItem;
    Steps steps;             // before confirm
    const Warning* warning;  // null: accepted
};

std::vector<ValidationCase> validationCases() {
    const DialogStep targetX = DialogStep::toggle('A', sim::X);
    return {
        {"no target", false, {DialogStep::choose("mode", 0)}, &kNoTarget},
        // No target wins over frames that would fail too.
        {"no target before frames",
         false,
         {DialogStep::choose("mode", 2), DialogStep::type("Frame", "0"),
          DialogStep::type("-", "10"), DialogStep::type("Shift", "32760")},
         &kNoTarget},
        {"copy, one item, self off",
         true,
         {DialogStep::choose("mode", 1), DialogStep::check('s', false), targetX},
         &kTwoItemsNeeded},
        {"copy, one item, self on",
         true,
         {DialogStep::choose("mode", 1), DialogStep::check('s', true), targetX},
         nullptr},
        {"copy sequence, one item, self off",
         true,
         {DialogStep::choose("mode", 2), DialogStep::check('s', false),
          DialogStep::type("Frame", "0"), DialogStep::type("-", "10"), targetX},
         &kTwoItemsNeeded},
        {"add extra, one item, self off",
         true,
         {DialogStep::choose("mode", 6), DialogStep::check('s', false), targetX},
         &kTwoItemsNeeded},
        {"copy pair, one item, self on",
         true,
         {DialogStep::choose("mode", 1), DialogStep::check('s', true),
          DialogStep::choose("mode", 3), targetX},
         &kTwoItemsNeeded},
        {"copy pair sequence, one item",
         true,
         {DialogStep::choose("mode", 4), DialogStep::type("Frame", "0"),
          DialogStep::type("-", "10"), targetX},
         &kTwoItemsNeeded},
        {"copy findpair, one item", true, {DialogStep::choose("mode", 9), targetX}, nullptr},
        {"copy sequence with the shift past the end",
         false,
         {DialogStep::choose("mode", 2), DialogStep::type("Frame", "0"),
          DialogStep::type("-", "10"), DialogStep::type("Shift", "32760"), targetX},
         &kFrameOutOfRange},
        {"copy sequence own with the shift before the start",
         false,
         {DialogStep::choose("mode", 11), DialogStep::type("Frame", "-32760"),
          DialogStep::type("-", "0"), DialogStep::type("Shift", "-10"), targetX},
         &kFrameOutOfRange},
        // Only the sequence copy modes test the shift; the field is then ghosted, so set it
        // in a sequence mode first.
        {"copy ignores the shift",
         false,
         {DialogStep::choose("mode", 2), DialogStep::type("Frame", "0"),
          DialogStep::type("-", "10"), DialogStep::type("Shift", "32760"),
          DialogStep::choose("mode", 1), targetX},
         nullptr},
        {"range mode at the last frame",
         false,
         {DialogStep::choose("mode", 7), DialogStep::type("Frame", "32767"), targetX},
         &kSameFrames},
        {"single-frame mode with equal frames",
         false,
         {DialogStep::choose("mode", 7), DialogStep::type("Frame", "32767"),
          DialogStep::choose("mode", 0), targetX},
         nullptr},
    };
}

class ValidationTest : public DialogTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ValidationTest, ChecksInOrderWithTheirWarning) {
    scene.build = GetParam();
    const bool utf8 = GetParam() >= 1540;
    for (const ValidationCase& c : validationCases()) {
        SCOPED_TRACE(c.name);
        scene.select(c.oneItem ? std::vector<std::string>{"Arm"}
                               : std::vector<std::string>{"Body", "Arm"});
        Steps steps = c.steps;
        steps.push_back(DialogStep::confirm());
        run(steps);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(panels.scriptNotes().empty()) << panels.scriptNotes().front();
        if (c.warning == nullptr) {
            EXPECT_EQ(outcome().kind, Outcome::Kind::Accepted) << kindName(outcome().kind);
        } else {
            ASSERT_EQ(outcome().kind, Outcome::Kind::Rejected) << kindName(outcome().kind);
            EXPECT_EQ(outcome().warning, utf8 ? c.warning->utf8 : c.warning->shiftJis);
            ASSERT_EQ(host.messages().size(), 1u);
            EXPECT_FALSE(host.messages()[0].second.has_value());
        }
        expectCleanHost();
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, ValidationTest, ::testing::Values(1539, 1540));

// ---- The shift's bounds in the sequence copy modes ------------------------------------------

// A shifted range may reach -32767 and 32767 exactly, but not one frame further, in each of
// the four sequence copy modes.
TEST_F(DialogTest, ShiftedFramesMayReachTheBoundsButNotPassThem) {
    struct Case {
        const char* start;
        const char* end;
        const char* shift;
        bool accepted;
    };
    const Case cases[] = {
        {"0", "10", "32757", true},     // end + shift = 32767
        {"0", "10", "32758", false},    // end + shift = 32768
        {"-10", "0", "-32757", true},   // start + shift = -32767
        {"-10", "0", "-32758", false},  // start + shift = -32768
    };
    for (int32_t mode : {2, 4, 10, 11}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + c.start + " to " + c.end +
                         " shifted by " + c.shift);
            run({DialogStep::choose("mode", mode), DialogStep::type("Frame", c.start),
                 DialogStep::type("-", c.end), DialogStep::type("Shift", c.shift),
                 DialogStep::toggle('A', sim::X), DialogStep::confirm()});
            EXPECT_TRUE(panels.scriptNotes().empty()) << panels.scriptNotes().front();
            EXPECT_EQ(fieldText(shown(), "Shift"), c.shift);
            if (c.accepted) {
                EXPECT_EQ(outcome().kind, Outcome::Kind::Accepted) << kindName(outcome().kind);
            } else {
                ASSERT_EQ(outcome().kind, Outcome::Kind::Rejected) << kindName(outcome().kind);
                EXPECT_EQ(outcome().warning, kFrameOutOfRange.utf8);
            }
        }
    }
}

}  // namespace
}  // namespace dialogtest
