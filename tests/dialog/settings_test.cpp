// The choices the dialog remembers between runs of one loaded module: first-run defaults,
// then after a confirmed, a cancelled, a rejected and a six-channel run. One test, in order,
// on a module loaded by this program alone.
#include <algorithm>
#include <functional>

#include "tests/dialog/dialog_fixture.h"

namespace dialogtest {
namespace {

using Steps = std::vector<DialogStep>;

bool on(const sim::ControlState* c) {
    return c != nullptr && c->integer != 0;
}

struct Remembered {
    int32_t mode, curve, suffix;
    bool includeSelf, applyLimits;
    const char *start, *end, *shift;
    std::vector<int> targets, reverses;
};

// Opens the dialog, restores frames and toggles with 'R', and compares with what was stored.
void expectRemembered(DialogTest& test, sim::PanelHost& panels, const Remembered& r,
                      const std::function<void(Steps)>& run) {
    run({DialogStep::pressKey('R'), DialogStep::cancel()});
    const sim::PanelState& p = *panels.lastPanel();
    EXPECT_EQ(p.popup("mode")->integer, r.mode);
    EXPECT_EQ(p.popup("Curve")->integer, r.curve);
    EXPECT_EQ(p.popup("Suffix")->integer, r.suffix);
    EXPECT_EQ(on(p.checkBox('s')), r.includeSelf);
    EXPECT_EQ(on(p.checkBox('r')), r.applyLimits);
    EXPECT_EQ(fieldText(p, "Frame"), r.start);
    EXPECT_EQ(fieldText(p, "-"), r.end);
    EXPECT_EQ(fieldText(p, "Shift"), r.shift);
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(on(p.toggle('A', s)), std::count(r.targets.begin(), r.targets.end(), s) == 1)
            << s;
        EXPECT_EQ(on(p.toggle('R', s)), std::count(r.reverses.begin(), r.reverses.end(), s) == 1)
            << s;
    }
    (void)test;
}

TEST_F(DialogTest, SettingsAreRememberedBetweenRuns) {
    std::string error;
    auto module = sim::Module::load(sim::defaultModulePath(), &error);
    ASSERT_TRUE(module) << error;
    scene.currentTime = 1.0;  // frame 30: the fields open there, not at the remembered frames
    scene.addNoScaleItem("Cam");
    auto runSteps = [&](Steps steps) { run(std::move(steps), module.get()); };

    SCOPED_TRACE("first run");
    runSteps({DialogStep::cancel()});
    EXPECT_EQ(fieldText(shown(), "Frame"), "30");
    EXPECT_EQ(fieldText(shown(), "-"), "31");
    expectRemembered(*this, panels, {0, 0, 0, false, true, "0", "1", "0", {}, {}}, runSteps);

    // A confirmed run: every choice away from its default, each set while its control is
    // enabled.
    runSteps({DialogStep::choose("mode", 9), DialogStep::chooseLabel("Suffix", "str L:R"),
              DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", "Linear"),
              DialogStep::choose("mode", 1), DialogStep::check('s', true),
              DialogStep::check('r', false), DialogStep::choose("mode", 2),
              DialogStep::type("Frame", "5"), DialogStep::type("-", "15"),
              DialogStep::type("Shift", "3"), DialogStep::choose("mode", 7),
              DialogStep::toggle('A', sim::X), DialogStep::toggle('R', sim::SY),
              DialogStep::toggle('R', sim::SZ), DialogStep::confirm()});
    ASSERT_EQ(panels.lastRunResult(), 1);
    ASSERT_TRUE(panels.scriptNotes().empty()) << panels.scriptNotes().front();
    const Remembered confirmed = {7, 4, 2, true, false, "5", "15", "3", {0, 7, 8}, {7, 8}};
    {
        SCOPED_TRACE("after a confirmed run");
        expectRemembered(*this, panels, confirmed, runSteps);
    }

    runSteps({DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", "Bezier"),
              DialogStep::check('r', true), DialogStep::type("Frame", "77"),
              DialogStep::toggle('A', sim::B), DialogStep::cancel()});
    {
        SCOPED_TRACE("after a cancelled run");
        expectRemembered(*this, panels, confirmed, runSteps);
    }

    // Rejected for want of a target: the choices are stored all the same.
    runSteps({DialogStep::choose("mode", 2), DialogStep::type("Frame", "100"),
              DialogStep::type("-", "200"), DialogStep::choose("mode", 0),
              DialogStep::chooseLabel("Curve", "Hermite"), DialogStep::confirm()});
    ASSERT_EQ(outcome().kind, Outcome::Kind::Rejected);
    {
        SCOPED_TRACE("after a rejected run");
        expectRemembered(*this, panels, {0, 2, 2, true, false, "100", "200", "0", {}, {}},
                         runSteps);
    }

    // Six channels: the scale toggles are set ('e') but not read back, so they are forgotten.
    scene.select({"Cam", "Arm"});
    runSteps({DialogStep::choose("mode", 0), DialogStep::pressKey('e'),
              DialogStep::toggle('A', sim::X), DialogStep::confirm()});
    ASSERT_EQ(outcome().kind, Outcome::Kind::Accepted);
    scene.select({"Body", "Arm"});
    {
        SCOPED_TRACE("after a six-channel run");
        expectRemembered(*this, panels, {0, 2, 2, true, false, "30", "31", "0", {0}, {}}, runSteps);
    }
    expectCleanHost();
}

}  // namespace
}  // namespace dialogtest
