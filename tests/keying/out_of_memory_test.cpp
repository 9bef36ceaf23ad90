// Memory running out at each allocation of the modes that allocate: the mode stops with -5,
// the user sees "memErr", and every envelope is either as it was or as a complete run leaves
// it (a channel is never left half-copied).
#include "tests/keying/keying_fixture.h"

namespace keying_test {
namespace {

using Snapshot = std::vector<std::vector<sim::KeyData>>;  // [item * 9 + slot]

class OutOfMemoryTest : public KeyingFixture, public ::testing::WithParamInterface<KeyingMode> {
  protected:
    // Four items with keys inside and around frames 0 to 10 on X, Y and H, selected so that
    // both place pairs and mirror pairs exist.
    void buildScene() {
        scene.items().clear();
        int n = 0;
        for (const char* name : {"Arm_L", "Leg_R", "Arm_R", "Leg_L"}) {
            sim::Item& item = scene.addObject(name);
            ++n;
            for (int slot : {sim::X, sim::Y, sim::H}) {
                std::vector<sim::KeyData> keys;
                for (double frame : {-1.0 * n, 0.0, 2.5 + n, 7.0, 10.0, 12.0 + n}) {
                    keys.push_back(key(frame, 100.0 * n + 10.0 * slot + frame));
                }
                item.envelope(slot).setKeys(keys);
            }
        }
        scene.select({"Arm_L", "Leg_R", "Arm_R", "Leg_L"});
        scene.currentTime = timeOf(7);  // the single-frame modes copy frame 7 onto frame 0
        useSettings({.mode = GetParam(), .startFrame = 0, .endFrame = 10, .frameShift = 3});
        prepare();
        target({sim::X, sim::Y, sim::H});
        reverse({sim::Y});
    }

    Snapshot snapshot() const {
        Snapshot all;
        for (const sim::Item& item : scene.items()) {
            for (size_t s = 0; s < item.channelCount(); ++s) {
                all.push_back(item.channels[s].envelope.keys());
            }
        }
        return all;
    }

    // Runs with the k-th allocation failing (alone or from there on); true when the mode ran
    // out of memory.
    bool runFailingAt(int64_t k, bool fromThereOn, const Snapshot& before, const Snapshot& after) {
        buildScene();
        host.clearLogs();
        fennrakeSetAllocationFailure(k, fromThereOn ? 1 : 0);
        const int32_t result = run();
        fennrakeSetAllocationFailure(0, 0);
        const Snapshot now = snapshot();
        EXPECT_EQ(now.size(), before.size());
        if (result != fennrake::KeyingOutOfMemory) {
            EXPECT_EQ(now, after) << "allocation " << k << " did not fail the run";
            return false;
        }
        for (size_t e = 0; e < now.size(); ++e) {
            EXPECT_TRUE(now[e] == before[e] || now[e] == after[e])
                << "allocation " << k << ": envelope " << e << " is half-done";
        }
        EXPECT_EQ(host.messages().size(), 1u);
        if (!host.messages().empty()) {
            EXPECT_EQ(host.messages()[0].kind, sim::Message::Kind::Error);
            EXPECT_EQ(host.messages()[0].text, "memErr");
            EXPECT_FALSE(host.messages()[0].second.has_value());
        }
        return true;
    }
};

TEST_P(OutOfMemoryTest, EveryAllocationFailsCleanly) {
    buildScene();
    const Snapshot before = snapshot();
    const int32_t complete = run();
    EXPECT_GE(complete, 0);
    const Snapshot after = snapshot();
    ASSERT_NE(before, after) << "the fixture must make the mode change something";
    for (bool fromThereOn : {false, true}) {
        int64_t k = 1;
        while (runFailingAt(k, fromThereOn, before, after)) {
            ASSERT_LT(++k, 1000);
        }
        EXPECT_GT(k, 1) << "the mode allocated nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(AllocatingModes, OutOfMemoryTest,
                         ::testing::Values(KeyingMode::CopySequence, KeyingMode::CopySequenceOwn,
                                           KeyingMode::CopyPair, KeyingMode::CopyPairSequence,
                                           KeyingMode::CopyFindPair,
                                           KeyingMode::CopyFindPairSequence),
                         [](const ::testing::TestParamInfo<KeyingMode>& info) {
                             return "Mode" + std::to_string(static_cast<int>(info.param));
                         });

}  // namespace
}  // namespace keying_test
