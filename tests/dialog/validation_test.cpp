// Every mode confirmed and cancelled, and the checks of a confirmed dialog in their order,
// with the warning each rejection shows in both encodings.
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

TEST_F(DialogTest, EveryModeConfirmedAndCancelled) {
    for (int32_t mode = 0; mode < 12; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        run(modeRun(mode, DialogStep::confirm()));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(outcome().kind, Outcome::Kind::Accepted) << kindName(outcome().kind);
        EXPECT_TRUE(panels.scriptNotes().empty()) << panels.scriptNotes().front();

        run(modeRun(mode, DialogStep::cancel()));
        EXPECT_EQ(outcome().kind, Outcome::Kind::Cancelled) << kindName(outcome().kind);
        EXPECT_EQ(panels.lastRunResult(), 0);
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
