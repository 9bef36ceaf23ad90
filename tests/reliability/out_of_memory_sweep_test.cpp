// Memory running out at every allocation the module makes, for every command, every keying
// mode and the dialog, end to end through the fault-injection build of the module. For each
// k = 1, 2, ... the k-th allocation fails (alone, and with every one after it) until a run no
// longer reaches the k-th allocation. Every run must end as documented: result 0, "memErr"
// ("panel" when the dialog ran out), dynamic update restored, every panel and menu released,
// no misuse of a host handle, and only complete work kept: each envelope is either untouched
// or exactly as the complete run leaves it, and what is done never shrinks as the failure
// moves later.
#include <cstdio>

#include "tests/reliability/reliability_fixture.h"

namespace reliability {
namespace {

using SetFailure = void (*)(int64_t, int32_t);
using AllocationCount = int64_t (*)();

struct SweepCase {
    const char* command;
    int mode;  // keying mode for "Tallimorph", -1 otherwise
};

std::string caseName(const SweepCase& c) {
    std::string name = c.command;
    if (c.mode >= 0) {
        name += "_mode" + std::to_string(c.mode);
    }
    std::string clean;
    for (char ch : name) {
        clean += (std::isalnum(static_cast<unsigned char>(ch)) != 0) ? ch : '_';
    }
    return clean;
}

// Printed by name: the record's padding bytes are never read.
void PrintTo(const SweepCase& c, std::ostream* out) {
    *out << caseName(c);
}

// What one run left behind.
struct RunOutcome {
    int32_t result = -1;
    Snapshot scene;
    std::vector<std::string> commands;
    std::vector<sim::Message> messages;
    std::vector<std::string> violations;
    int livePanels = 0;
    int liveMenus = 0;
    int liveControls = 0;
    int64_t allocations = 0;
};

struct Rig {
    sim::Scene scene;
    sim::Host host{scene};
    sim::PanelHost panels{host};
};

class OutOfMemorySweep : public ::testing::TestWithParam<SweepCase> {
  protected:
    void SetUp() override {
        module_ = &loadedModule(sim::faultModulePath());
        setFailure_ = reinterpret_cast<SetFailure>(module_->symbol("fennrakeSetAllocationFailure"));
        count_ = reinterpret_cast<AllocationCount>(module_->symbol("fennrakeAllocationCount"));
        ASSERT_NE(setFailure_, nullptr);
        ASSERT_NE(count_, nullptr);
    }
    void TearDown() override {
        if (setFailure_ != nullptr) {
            setFailure_(0, 0);
        }
    }

    RunOutcome runWith(int64_t k, int32_t fromThereOn) {
        Rig rig;
        buildRig(rig.scene);
        if (GetParam().mode >= 0) {
            rig.panels.setSteps(confirmModeSteps(GetParam().mode));
        }
        setFailure_(k, fromThereOn);
        RunOutcome out;
        out.result = module_->run(GetParam().command, rig.host);
        out.allocations = count_();
        setFailure_(0, 0);
        out.scene = snapshotOf(rig.scene);
        out.commands = rig.host.commandTexts();
        out.messages = rig.host.messages();
        out.violations = rig.host.violations();
        out.livePanels = rig.panels.livePanels();
        out.liveMenus = rig.panels.liveMenus();
        out.liveControls = rig.panels.liveControls();
        return out;
    }

    static void expectReleased(const RunOutcome& run) {
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.violations.empty()) << run.violations.front();
        EXPECT_EQ(run.livePanels, 0);
        EXPECT_EQ(run.liveMenus, 0);
        EXPECT_EQ(run.liveControls, 0);
    }

    // Which envelopes the run has brought to their complete state (and were changed by it).
    static std::vector<bool> doneEnvelopes(const RunOutcome& run, const Snapshot& before,
                                           const Snapshot& after) {
        std::vector<bool> done(before.envelopes.size(), false);
        for (size_t e = 0; e < done.size(); ++e) {
            const auto& now = run.scene.envelopes[e];
            EXPECT_TRUE(now == before.envelopes[e] || now == after.envelopes[e])
                << "envelope " << e << " (item " << e / 9 << ", slot " << e % 9
                << ") is neither untouched nor complete";
            done[e] = before.envelopes[e] != after.envelopes[e] && now == after.envelopes[e];
        }
        return done;
    }

    // A keying run whose k-th allocation failed.
    void expectKeyingFailure(const RunOutcome& run, const Snapshot& before, const Snapshot& after,
                             std::vector<bool>* previousDone) {
        ASSERT_EQ(run.messages.size(), 1u);
        const sim::Message& message = run.messages[0];
        EXPECT_EQ(message.kind, sim::Message::Kind::Error);
        EXPECT_EQ(message.text, "memErr");
        if (message.second.has_value()) {
            // The dialog ran out: nothing was sent and nothing changed.
            EXPECT_EQ(*message.second, "panel");
            EXPECT_TRUE(run.commands.empty());
            EXPECT_EQ(run.scene, before);
            if (previousDone != nullptr) {
                previousDone->assign(before.envelopes.size(), false);
            }
            return;
        }
        // The mode ran out: dynamic update restored, Layout refreshed, only whole work kept.
        const std::vector<std::string> expected = {"DynamicUpdate 0", "DynamicUpdate 2", "Refresh"};
        EXPECT_EQ(run.commands, expected);
        EXPECT_EQ(run.scene.dynamicUpdate, 2);
        EXPECT_EQ(run.scene.limits, before.limits);
        const std::vector<bool> done = doneEnvelopes(run, before, after);
        if (previousDone != nullptr) {
            for (size_t e = 0; e < done.size(); ++e) {
                EXPECT_TRUE(done[e] || !(*previousDone)[e])
                    << "envelope " << e << " was complete with an earlier failure, not now";
            }
            *previousDone = done;
        }
    }

    // A limit command whose k-th allocation failed: nothing sent at all, or only the restore
    // of the selection (the complete run's last commands); no limit changed.
    static void expectLimitsFailure(const RunOutcome& run, const RunOutcome& complete,
                                    const Snapshot& before) {
        EXPECT_TRUE(run.messages.empty());
        EXPECT_TRUE(run.scene.envelopes == before.envelopes);
        EXPECT_TRUE(run.scene.limits == before.limits) << "a limit changed";
        if (run.commands.empty()) {
            EXPECT_EQ(run.scene.selection, before.selection);
            return;
        }
        const size_t n = before.selection.size();
        ASSERT_GE(complete.commands.size(), n);
        const std::vector<std::string> restore(complete.commands.end() - static_cast<long>(n),
                                               complete.commands.end());
        EXPECT_EQ(run.commands, restore);
        // The restore selects the last item first and adds the others back to the first.
        EXPECT_EQ(run.scene.selection, complete.scene.selection);
    }

    sim::Module* module_ = nullptr;
    SetFailure setFailure_ = nullptr;
    AllocationCount count_ = nullptr;
};

TEST_P(OutOfMemorySweep, EveryAllocationFailsCleanly) {
    const SweepCase& c = GetParam();
    const bool keying = c.mode >= 0;
    const bool limits = std::string(c.command).rfind("Limits_", 0) == 0;

    Rig fresh;
    buildRig(fresh.scene);
    const Snapshot before = snapshotOf(fresh.scene);
    const RunOutcome complete = runWith(0, 0);
    expectReleased(complete);
    EXPECT_TRUE(complete.messages.empty());
    const Snapshot& after = complete.scene;
    if (keying || !limits) {
        EXPECT_NE(after, before) << "the complete run changed nothing: the rig proves nothing";
    }

    int64_t sites = 0;
    for (int32_t fromThereOn : {1, 0}) {
        std::vector<bool> done(before.envelopes.size(), false);
        for (int64_t k = 1;; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + (fromThereOn ? " and on" : " alone"));
            const RunOutcome run = runWith(k, fromThereOn);
            expectReleased(run);
            if (run.allocations < k) {
                // The failure was never reached: the run is the complete one.
                EXPECT_EQ(run.scene, after);
                EXPECT_EQ(run.commands, complete.commands);
                EXPECT_TRUE(run.messages.empty());
                if (fromThereOn != 0) {
                    sites = k - 1;
                } else {
                    EXPECT_EQ(k - 1, sites) << "alone and from-there-on sweeps differ in length";
                }
                break;
            }
            if (keying) {
                expectKeyingFailure(run, before, after, fromThereOn != 0 ? &done : nullptr);
            } else if (limits) {
                expectLimitsFailure(run, complete, before);
            } else {
                ADD_FAILURE() << c.command << " allocates, but has no failure path to check";
            }
            if (fromThereOn == 0) {
                // The run stops at its first failure, so failing every later allocation too
                // must leave the very same scene and commands.
                const RunOutcome onward = runWith(k, 1);
                EXPECT_EQ(run.scene, onward.scene);
                EXPECT_EQ(run.commands, onward.commands);
            }
            if (::testing::Test::HasFailure()) {
                return;  // one broken allocation site is enough to report
            }
        }
    }
    RecordProperty("allocation_sites", static_cast<int>(sites));
    std::printf("allocation sites covered: %s: %lld\n", caseName(c).c_str(),
                static_cast<long long>(sites));
}

std::vector<SweepCase> allCases() {
    std::vector<SweepCase> cases;
    for (int mode = 0; mode < 12; ++mode) {
        cases.push_back({"Tallimorph", mode});
    }
    for (size_t i = 1; i < std::size(kCommandNames); ++i) {
        cases.push_back({kCommandNames[i], -1});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllCommands, OutOfMemorySweep, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                             return caseName(info.param);
                         });

}  // namespace
}  // namespace reliability
