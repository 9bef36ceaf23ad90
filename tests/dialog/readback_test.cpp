// What a confirmed dialog writes into the keying context: targets and reverses below the
// channel count, the key shape, tension/continuity/bias, and in the value modes the values of
// the edited rows with sign reversal and degrees turned into radians. Calls runKeyingDialog
// directly with the substitute host's tables.
#include <cmath>

#include "keying/context.h"
#include "keying/dialog.h"
#include "keying/settings.h"
#include "tests/dialog/dialog_fixture.h"

namespace dialogtest {
namespace {

// Compared against 90 degrees edited in a rotation field: the context and the new keys must hold
// kPi / 2, about 1.5708, not 90.
constexpr double kPi = 3.141592653589793;
// These tests expect the dialog to write 0 or 1 as a target or reverse, and one of 0, 1, 3, 4, 5
// or 6 as a key shape. A 7 that is still there afterwards therefore proves that the slot was not
// written.
constexpr int32_t kUntouched = 7;

class ReadbackTest : public DialogTest {
  protected:
    // A context as the command fills it; targets and reverses hold a mark the dialog must
    // overwrite only below the channel count.
    fennrake::KeyingContext makeContext() {
        host.makeCurrent();
        const GlobalLookup lookup = host.globalLookup();
        fennrake::KeyingContext context{};
        context.messages = static_cast<const HostMessages*>(lookup("Info Messages 2", 0));
        context.envelopes = static_cast<const HostEnvelopes*>(lookup("Animation Envelopes", 0));
        context.channels = static_cast<const HostChannels*>(lookup("Channel Info 2", 0));
        context.items = static_cast<const HostItems*>(lookup("LW Item Info 3", 0));
        context.interfaceState =
            static_cast<const HostInterfaceState*>(lookup("LW Interface Info 3", 0));
        context.objects = static_cast<const HostObjects*>(lookup("LW Object Info 4", 0));
        context.frameRate = scene.frameRate;
        context.secondsPerFrame = 1.0 / scene.frameRate;
        context.hostBuild = scene.build;
        // Reads through the interface table assigned above, so it cannot move ahead of that
        // assignment. The count on the next line depends on it in turn.
        context.selection = fennrake::readSelection(context.interfaceState);
        context.selectedCount = static_cast<int32_t>(context.selection.count);
        // The first selected item decides the channel count: with Cam (no scale) before Arm it is
        // 6, with a first item that has scale it is 9.
        context.channelCount = scene.find(scene.selection.front())->kind == ItemKindNoScale ? 6 : 9;
        for (int s = 0; s < 9; ++s) {
            context.channelTarget[s] = kUntouched;
            context.channelReverse[s] = kUntouched;
        }
        context.keyShape = kUntouched;
        // Values come from the last selected item, while the channel count came from the first.
        // Keep this after the count is set: with Cam and Arm selected, the six-channel test
        // expects a scale of 1.0 although Arm's own SY is 2.0.
        fennrake::loadCurrentValues(context, scene.selection.back());
        return context;
    }

    // Queues the steps, then runs the dialog on the caller's context, which the tests inspect
    // afterwards. The module's own command is not involved, so the return value is the dialog's
    // verdict and nothing is keyed here.
    int32_t runDialog(fennrake::KeyingContext& context, std::vector<DialogStep> steps) {
        panels.setSteps(std::move(steps));
        return fennrake::runKeyingDialog(host.globalLookup(), context);
    }
};

TEST_F(ReadbackTest, ValueModesTakeEditedRowsWithReversalAndRadians) {
    fennrake::KeyingContext context = makeContext();
    // Unedited rows are judged against this copy, which has to be taken before the dialog changes
    // the context.
    const fennrake::KeyingContext before = context;
    // Arm: X 0.1 ... B 0.6 (radians), scale 1.5, 2.0, 2.5.
    ASSERT_EQ(runDialog(context, {DialogStep::choose("mode", 5), DialogStep::value(sim::H, 90.0),
                                  DialogStep::toggle('R', sim::P), DialogStep::value(sim::X, 0.0),
                                  DialogStep::toggle('R', sim::X), DialogStep::value(sim::SY, 3.0),
                                  DialogStep::toggle('R', sim::SY), DialogStep::confirm()}),
              fennrake::KeyingAccepted);
    EXPECT_DOUBLE_EQ(context.values[sim::H], kPi / 2);
    EXPECT_DOUBLE_EQ(context.values[sim::P], -before.values[sim::P]);  // unedited, reversed
    EXPECT_DOUBLE_EQ(context.values[sim::B], before.values[sim::B]);   // unedited radians
    // 0.0 and -0.0 compare equal, so this line alone would accept a negated zero; the sign bit
    // check that follows tells them apart.
    EXPECT_EQ(context.values[sim::X], 0.0);
    EXPECT_FALSE(std::signbit(context.values[sim::X]));  // 0 is not reversed
    EXPECT_DOUBLE_EQ(context.values[sim::SY], 3.0);      // scale slots are never reversed
    EXPECT_DOUBLE_EQ(context.values[sim::Y], before.values[sim::Y]);
    // Slots run X, Y, Z, H, P, B, SX, SY, SZ. P is a target although just its reverse was toggled,
    // and H although just its value was edited. SY keeps its reverse flag of 1 even though its
    // value stays 3.0.
    const int32_t targets[9] = {1, 0, 0, 1, 1, 0, 0, 1, 0};
    const int32_t reverses[9] = {1, 0, 0, 0, 1, 0, 0, 1, 0};
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(context.channelTarget[s], targets[s]) << s;
        EXPECT_EQ(context.channelReverse[s], reverses[s]) << s;
    }
    expectCleanHost();
}

// The edit and the reversal are made in mode 0, which takes values, and the mode is switched to 1
// before confirming. The mode in force at confirmation decides, so even the edited H must stay as
// loaded.
TEST_F(ReadbackTest, CopyModesTakeNoValues) {
    fennrake::KeyingContext context = makeContext();
    const fennrake::KeyingContext before = context;
    ASSERT_EQ(runDialog(context, {DialogStep::choose("mode", 0), DialogStep::value(sim::H, 90.0),
                                  DialogStep::toggle('R', sim::P), DialogStep::choose("mode", 1),
                                  DialogStep::confirm()}),
              fennrake::KeyingAccepted);
    for (int s = 0; s < 9; ++s)
        EXPECT_EQ(context.values[s], before.values[s]) << s;
}

// The first two cases edit X to 5.0 and then replace the rows, and that 5.0 must not reach the
// context. The third edits no row by hand, yet its zeros and ones must arrive, so rows filled by
// that menu entry count as edited.
TEST_F(ReadbackTest, EditsForgottenByReloadAndStoredValuesButKeptByBasicValues) {
    struct Case {
        const char* name;
        std::vector<DialogStep> steps;
        std::vector<double> values;
    };
    // The expected values after switching to item 0: nine different numbers, so a row read from
    // the wrong slot would show.
    const double body[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
    std::vector<double> bodyValues(body, body + 9);
    const std::vector<Case> cases = {
        {"item reload",
         {DialogStep::value(sim::X, 5.0), DialogStep::choose("item", 0)},
         bodyValues},
        {"stored values",
         {DialogStep::value(sim::X, 5.0), DialogStep::menu(300, 10, 10)},
         {0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001, 1.5, 2.0, 2.5}},
        {"basic values", {DialogStep::menu(300, 10, 9)}, {0, 0, 0, 0, 0, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fennrake::KeyingContext context = makeContext();
        // Confirming without a target is rejected, so each case first switches Y on. That does not
        // edit the Y row: after the stored values are reloaded it must still read 0.2.
        std::vector<DialogStep> steps = {DialogStep::choose("mode", 0),
                                         DialogStep::toggle('A', sim::Y)};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        steps.push_back(DialogStep::confirm());
        ASSERT_EQ(runDialog(context, steps), fennrake::KeyingAccepted);
        for (int s = 0; s < 9; ++s)
            EXPECT_DOUBLE_EQ(context.values[s], c.values[static_cast<size_t>(s)]) << s;
    }
}

TEST_F(ReadbackTest, KeyShapeAndTcbFollowTheCurve) {
    // Indexed by position in the Curve popup. Position 2 (Hermite) must give shape 1 and position
    // 4 (Linear) shape 3, so the popup index cannot be used as the key shape.
    const int32_t shapes[6] = {6, 0, 1, 5, 3, 4};
    for (int32_t curve = 0; curve < 6; ++curve) {
        fennrake::KeyingContext context = makeContext();
        // T, C and B are typed while TCB is chosen and the curve under test is picked afterwards,
        // so the numbers must arrive whatever the final curve is. 1e999 is beyond the range of a
        // double and must leave bias at 0.0.
        ASSERT_EQ(runDialog(context,
                            {DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", "TCB"),
                             DialogStep::type("T", "0.5"), DialogStep::type("C", "-0.25"),
                             DialogStep::type("B", "1e999"), DialogStep::choose("Curve", curve),
                             DialogStep::toggle('A', sim::X), DialogStep::confirm()}),
                  fennrake::KeyingAccepted);
        EXPECT_EQ(context.keyShape, shapes[curve]) << curve;
        EXPECT_EQ(context.tcb[0], 0.5);
        EXPECT_EQ(context.tcb[1], -0.25);
        EXPECT_EQ(context.tcb[2], 0.0);
        // The settings keep the popup position, unlike the context, which gets the translated
        // shape.
        EXPECT_EQ(fennrake::keyingSettings().interpolation, curve);
    }
}

TEST_F(ReadbackTest, SixChannelItemsLeaveTheScaleSlotsAlone) {
    scene.addNoScaleItem("Cam");
    // Cam has to come first, because makeContext takes the channel count from the front of the
    // selection. Arm, being last, is the item whose values are loaded.
    scene.select({"Cam", "Arm"});
    fennrake::KeyingContext context = makeContext();
    ASSERT_EQ(context.channelCount, 6);
    ASSERT_EQ(runDialog(context, {DialogStep::choose("mode", 0), DialogStep::pressKey('e'),
                                  DialogStep::pressKey('q'), DialogStep::menu(240, 75, 1),
                                  DialogStep::confirm()}),
              fennrake::KeyingAccepted);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(context.channelTarget[s], 1) << s;
    // 'e' switched the scale toggles on in the dialog, so a surviving mark shows that reading back
    // stops at the channel count.
    for (int s = 6; s < 9; ++s) {
        EXPECT_EQ(context.channelTarget[s], kUntouched) << s;
        EXPECT_EQ(context.channelReverse[s], kUntouched) << s;
    }
    // The edited scale row is not taken either: the value is the neutral one from loading.
    EXPECT_EQ(context.values[sim::SY], 1.0);
    const uint32_t flags = fennrake::keyingSettings().flags;
    // Nine target bits start at bit 8, one per slot: 0x7 means X, Y and Z. Scale targets would add
    // 0x1C0. This also covers rotation, which the loops above do not check.
    EXPECT_EQ(flags & (0x1FFu << 8), 0x7u << 8);
    EXPECT_EQ(flags & (0x1FFu << 17), 0u);
    expectCleanHost();
}

TEST_F(ReadbackTest, CancelWritesNothing) {
    // The settings outlive a single dialog and other tests in this program change them, so they
    // are reset here to make the comparison below independent of test order.
    fennrake::keyingSettings() = fennrake::kInitialKeyingSettings;
    fennrake::KeyingContext context = makeContext();
    EXPECT_EQ(runDialog(context, {DialogStep::choose("mode", 3), DialogStep::toggle('A', sim::X),
                                  DialogStep::type("Frame", "9"), DialogStep::cancel()}),
              fennrake::KeyingCancelled);
    const fennrake::KeyingSettings& settings = fennrake::keyingSettings();
    EXPECT_EQ(settings.flags, fennrake::kInitialKeyingSettings.flags);
    // "9" was typed into Frame before cancelling, so a 0 here shows that the typed frame was
    // dropped as well.
    EXPECT_EQ(settings.startFrame, 0);
    EXPECT_EQ(context.channelTarget[0], kUntouched);
    EXPECT_EQ(context.keyShape, kUntouched);
}

// ---- An edited rotation keyed by "1: Set Value" -------------------------------------------

// Each rotation field edited to 90 degrees alone: through the loaded module, every selected
// item gets a key of pi / 2 radians on that channel at the chosen frame and no other channel
// is keyed.
TEST_F(ReadbackTest, SetValueKeysAnEditedRotationInRadians) {
    const std::vector<std::string> names = {"Body", "Arm"};
    // One flat list of 18 key sets, nine slots per item in the order of names: Arm's H is at 9 + 3
    // = 12. The loops below walk it with a running index and must keep the same nesting.
    std::vector<std::vector<sim::KeyData>> original;
    for (const std::string& name : names) {
        for (int s = 0; s < 9; ++s) {
            original.push_back(scene.byName(name).envelope(s).keys());
        }
    }
    for (int edited : {sim::H, sim::P, sim::B}) {
        SCOPED_TRACE("slot " + std::to_string(edited));
        size_t at = 0;
        for (const std::string& name : names) {
            for (int s = 0; s < 9; ++s) {
                // Puts back the keys from before the first run. Otherwise the H key made in the
                // first round would fail the unchanged check when P is edited.
                scene.byName(name).envelope(s).setKeys(original[at++]);
            }
        }
        // No toggle is clicked: editing the value has to make the channel a target by itself.
        run({DialogStep::choose("mode", 0), DialogStep::type("Frame", "5"),
             DialogStep::value(edited, 90.0), DialogStep::confirm()});
        ASSERT_EQ(outcome().kind, Outcome::Kind::Accepted) << kindName(outcome().kind);
        at = 0;
        for (const std::string& name : names) {
            for (int s = 0; s < 9; ++s) {
                const auto keys = scene.byName(name).envelope(s).keys();
                const std::vector<sim::KeyData>& before = original[at++];
                if (s != edited) {
                    EXPECT_EQ(keys, before) << name << ", slot " << s;
                    continue;
                }
                ASSERT_EQ(keys.size(), before.size() + 1) << name;
                // Compared exactly, so the time is formed as frame times seconds per frame.
                // Dividing 5 by the frame rate could differ in the last bit.
                EXPECT_EQ(keys.back().time, 5 * (1.0 / scene.frameRate)) << name;
                EXPECT_DOUBLE_EQ(keys.back().value, kPi / 2) << name;
            }
        }
        expectCleanHost();
    }
}

}  // namespace
}  // namespace dialogtest
