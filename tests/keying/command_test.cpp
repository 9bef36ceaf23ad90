// The keying command as Layout runs it: the built module loaded from disk and activated through
// the host contract only. Runs that reach the dialog are covered with the dialog's own tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/host.h"
#include "sim/panel.h"
#include "sim/scene.h"
#include "tests/japanese_texts.h"

namespace {

// Each test gets a newly loaded module and a scene whose only key is Box's X key at time 0, with
// Ball, the last selected item, left without one. The key-count checks below rest on exactly this
// start, so changing the scene here means changing them too.
class TallimorphCommandTest : public ::testing::Test {
  protected:
    TallimorphCommandTest() : host(scene) {}

    void SetUp() override {
        std::string error;
        // A failed load ends SetUp through the ASSERT, and googletest then skips the test body, so
        // no test runs with a null module.
        module = sim::Module::load(sim::defaultModulePath(), &error);
        ASSERT_NE(module, nullptr) << error;
        sim::Item& box = scene.addObject("Box");
        box.envelope(sim::X).addKey(0.0, 1.0);
        scene.addObject("Ball");
        scene.select({"Box", "Ball"});
        // Any nonzero value makes a run that reaches the mode also send the switch-off and restore
        // commands; at 0 it sends Refresh alone.
        scene.dynamicUpdate = 2;
    }

    void TearDown() override {
        // Applies to every test of both fixtures. The streamed front() is evaluated only when the
        // check fails, so it never touches an empty list.
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    }

    // Compares key counts on X only, not times or values: one key on Box, none on Ball. It does
    // not fit a test that sets up other X keys.
    void expectKeysUnchanged() {
        EXPECT_EQ(scene.byName("Box").envelope(sim::X).size(), 1u);
        EXPECT_TRUE(scene.byName("Ball").envelope(sim::X).empty());
    }
    // Nothing reached the host: no command text, no message, no key.
    void expectNothingChanged() {
        EXPECT_TRUE(host.commands().empty());
        EXPECT_TRUE(host.messages().empty());
        expectKeysUnchanged();
    }

    // The order of these members matters: host is constructed from scene, so scene must come
    // first, and destruction in reverse drops the module before the host and scene.
    sim::Scene scene;
    sim::Host host;
    std::unique_ptr<sim::Module> module;
};

TEST_F(TallimorphCommandTest, AMissingServiceEndsTheRunWithTwoAndSendsNothing) {
    for (const char* service :
         {"Info Messages 2", "Animation Envelopes", "Channel Info 2", "LW Item Info 3",
          "LW Interface Info 3", "LW Object Info 4", "LW Scene Info 3", "LWPanelServices"}) {
        host.setMissing(service);
        EXPECT_EQ(module->run("Tallimorph", host), 2) << service;
        expectNothingChanged();
        // Services go missing one at a time. Without putting this one back, a later 2 could still
        // be caused by an earlier service.
        host.setMissing(service, false);
        host.clearLogs();
    }
}

TEST_F(TallimorphCommandTest, AnEmptySelectionEndsTheRunQuietly) {
    scene.selection.clear();
    host.setMissing("LWPanelServices");  // the dialog would answer 2: it must not be reached
    EXPECT_EQ(module->run("Tallimorph", host), 0);
    expectNothingChanged();
}

// Runs that go through the dialog, driven by a script: what the command sends around the mode
// and what it shows.
class TallimorphFlowTest : public TallimorphCommandTest {
  protected:
    // A script that fails to parse is recorded as a failure, but the module still runs. The check
    // is EXPECT because ASSERT returns without a value and cannot be used in a function returning
    // int32_t.
    int32_t runWith(const std::string& text) {
        std::string error;
        const auto script = sim::DialogScript::parse(text, &error);
        EXPECT_TRUE(script.has_value()) << error;
        if (script) {
            panels.setScript(*script);
        }
        return module->run("Tallimorph", host);
    }
    sim::PanelHost panels{host};
};

TEST_F(TallimorphFlowTest, DynamicUpdateIsSwitchedOffAroundTheModeAndRestored) {
    struct Case {
        int32_t dynamicUpdate;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {0, {"Refresh"}},
        {2, {"DynamicUpdate 0", "DynamicUpdate 2", "Refresh"}},
        {1, {"DynamicUpdate 0", "DynamicUpdate 1", "Refresh"}},
    };
    for (const Case& c : cases) {
        scene.dynamicUpdate = c.dynamicUpdate;
        host.clearLogs();
        // The script picks a mode by the start of its label, so 1 means "1: Set Value", which the
        // DialogStep tests choose as index 0.
        EXPECT_EQ(runWith("choose mode 1\ntype Frame 5\ntoggle A X\nvalue X 2.5\nconfirm\n"), 0);
        EXPECT_EQ(host.commandTexts(), c.commands) << "dynamic update " << c.dynamicUpdate;
        EXPECT_TRUE(host.messages().empty());
    }
    for (const char* name : {"Box", "Ball"}) {
        // All three runs write frame 5 on both items, and Box's other key is at time 0, so the
        // last key is the one written.
        const auto keys = scene.byName(name).envelope(sim::X).keys();
        ASSERT_FALSE(keys.empty()) << name;
        // Compared exactly, so the time is built as frame times (1 / rate); dividing the frame by
        // the rate can differ in the last bit.
        EXPECT_EQ(keys.back().time, 5 * (1.0 / scene.frameRate)) << name;
        EXPECT_EQ(keys.back().value, 2.5) << name;
    }
}

TEST_F(TallimorphFlowTest, ACancelledOrRejectedDialogSendsNothing) {
    struct Case {
        const char* script;
        bool warning;
    };
    const Case cases[] = {
        {"toggle A X\ncancel\n", false}, {"choose mode 1\nconfirm\n", true},  // no target
    };
    for (const Case& c : cases) {
        host.clearLogs();
        // Cancelled and rejected runs both return 0; only the warning tells them apart.
        EXPECT_EQ(runWith(c.script), 0) << c.script;
        EXPECT_TRUE(host.commands().empty()) << c.script;
        EXPECT_EQ(host.messages().size(), c.warning ? 1u : 0u) << c.script;
        if (c.warning && !host.messages().empty()) {
            EXPECT_EQ(host.messages()[0].kind, sim::Message::Kind::Warning);
        }
        expectKeysUnchanged();
    }
}

// The notice "no valid key in the target or range" is Shift-JIS below build 1540, UTF-8 from it.
TEST_F(TallimorphFlowTest, ASequenceWithoutKeysNotifiesAndStillRestoresAndRefreshes) {
    const std::string shiftJis = japanese::kNoValidKey.shiftJis;
    const std::string utf8 = japanese::kNoValidKey.utf8;
    for (int32_t build : {1539, 1540}) {
        scene.build = build;
        host.clearLogs();
        // The source is the last selected item, Ball, which has no X key at all. Box's key at
        // frame 0 lies outside 20 to 30, so it must survive.
        EXPECT_EQ(runWith("choose mode 3:\ntype Frame 20\ntype - 30\ntoggle A X\nconfirm\n"), 0);
        ASSERT_EQ(host.messages().size(), 1u);
        EXPECT_EQ(host.messages()[0].kind, sim::Message::Kind::Notice);
        EXPECT_EQ(host.messages()[0].text, build < 1540 ? shiftJis : utf8);
        EXPECT_FALSE(host.messages()[0].second.has_value());
        EXPECT_EQ(host.commandTexts(),
                  (std::vector<std::string>{"DynamicUpdate 0", "DynamicUpdate 2", "Refresh"}));
        expectKeysUnchanged();
    }
}

// Memory running out anywhere in a run: in the dialog the run ends with "memErr" / "panel" and
// sends nothing; in the mode it shows "memErr", restores dynamic update and refreshes.
TEST_F(TallimorphCommandTest, RunningOutOfMemoryIsReportedAndLayoutIsRestored) {
    std::string error;
    const auto faulty = sim::Module::load(sim::faultModulePath(), &error);
    ASSERT_NE(faulty, nullptr) << error;
    using SetFailure = void (*)(int64_t, int32_t);
    const auto setFailure =
        reinterpret_cast<SetFailure>(faulty->symbol("fennrakeSetAllocationFailure"));
    ASSERT_NE(setFailure, nullptr);
    // This test uses the base fixture, which has no panel host, so it brings its own.
    sim::PanelHost panels{host};
    std::string parseError;
    const auto script = sim::DialogScript::parse(
        "choose mode 3:\ntype Frame 0\ntype - 10\ntoggle A X\ntoggle A Y\nconfirm\n", &parseError);
    ASSERT_TRUE(script.has_value()) << parseError;
    const double spf = 1.0 / scene.frameRate;
    sim::Item& ball = scene.byName("Ball");
    // Ball is the source: two X keys and one Y key within frames 0 to 10. Box starts each round
    // with one X key at frame 5 and no Y key, so a finished copy shows as X going from 1 to 2 keys
    // and Y from 0 to 1.
    ball.envelope(sim::X).setKeys({{0.0, 1.0}, {4 * spf, 2.0}});
    ball.envelope(sim::Y).setKeys({{2 * spf, 3.0}});
    int dialogFailures = 0;
    int modeFailures = 0;
    // Each round moves the failure one step later, until a run completes without a message and
    // breaks out. The limit of 500 stops the test if that never happens.
    for (int64_t k = 1;; ++k) {
        ASSERT_LT(k, 500);
        sim::Item& box = scene.byName("Box");
        // Reset every round, because a failure late in the previous run may have left X already
        // copied.
        box.envelope(sim::X).setKeys({{5 * spf, 9.0}});
        box.envelope(sim::Y).setKeys({});
        host.clearLogs();
        panels.setScript(*script);
        setFailure(k, 0);
        EXPECT_EQ(faulty->run("Tallimorph", host), 0);
        // Disarmed straight after the run, so the checks and the next round's setup have no
        // failure pending.
        setFailure(0, 0);
        // Holds for every outcome: a dialog cut short must still release its panels and menus.
        EXPECT_EQ(panels.livePanels(), 0);
        EXPECT_EQ(panels.liveMenus(), 0);
        if (host.messages().empty()) {
            // Complete: both slots copied.
            EXPECT_EQ(host.commandTexts(),
                      (std::vector<std::string>{"DynamicUpdate 0", "DynamicUpdate 2", "Refresh"}));
            EXPECT_EQ(box.envelope(sim::X).size(), 2u);
            EXPECT_EQ(box.envelope(sim::Y).size(), 1u);
            break;
        }
        ASSERT_EQ(host.messages().size(), 1u);
        const sim::Message& shown = host.messages()[0];
        EXPECT_EQ(shown.kind, sim::Message::Kind::Error);
        EXPECT_EQ(shown.text, "memErr");
        // The second text tells the phases apart: "panel" comes from the dialog, while a failure
        // in the mode has none.
        if (shown.second.has_value()) {
            ++dialogFailures;
            EXPECT_EQ(*shown.second, "panel");
            EXPECT_TRUE(host.commands().empty());
            EXPECT_EQ(box.envelope(sim::X).size(), 1u);
        } else {
            ++modeFailures;
            EXPECT_EQ(host.commandTexts(),
                      (std::vector<std::string>{"DynamicUpdate 0", "DynamicUpdate 2", "Refresh"}));
            // The X slot is copied whole or not at all; Y only after X.
            const size_t x = box.envelope(sim::X).size();
            // 1 is Box's old key, 2 the finished copy. 0 would mean the range was cleared and the
            // copy never written.
            EXPECT_TRUE(x == 1u || x == 2u);
            if (x == 1u) {
                EXPECT_TRUE(box.envelope(sim::Y).empty());
            }
        }
    }
    // Both phases must have failed at least once, or the checks of one branch above would have
    // passed without running.
    EXPECT_GT(modeFailures, 0);
    EXPECT_GT(dialogFailures, 0);
}

}  // namespace
