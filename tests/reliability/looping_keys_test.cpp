// A host whose keyAfter does not move on: it answers a key with that key again, or with a key
// before it (a cycle of two keys inside the range). Every walk over keys must end, and end as
// it does where the host's key list simply stops at that key: each keying mode, through the
// dialog, leaves the scene exactly as on a host whose keyAfter answers null there.
#include <cmath>
#include <cstring>

#include "tests/reliability/reliability_fixture.h"

namespace reliability {
namespace {

// Which keys keyAfter answers wrongly.
enum class Loop {
    EveryKeyOnItself,     // every key answers itself (the first key is still given for null)
    FirstKeyOnItself,     // the envelope's first key answers itself
    FrameSevenOnItself,   // the key at frame 7, inside the range, answers itself
    FrameSevenGoesBack,   // the key at frame 7 answers the key before it: a cycle of two
    NewKeysOnThemselves,  // a key the module has just added (a temporary one) answers itself
};

// Interposes on the module's service lookup: "Animation Envelopes" is the host's table with
// keyAfter replaced. With `stop` set the wrong answers become null instead: the host whose
// key list ends at that key, against which the looping host is compared.
class LoopingKeys {
  public:
    LoopingKeys(sim::Host& host, Loop loop, bool stop)
        : realLookup_(host.globalLookup()), loop_(loop), stop_(stop) {
        host.makeCurrent();
        real_ = static_cast<const HostEnvelopes*>(realLookup_(FENNRAKE_SERVICE_ENVELOPES, 0));
        table_ = *real_;
        table_.keyAfter = &keyAfter;
        table_.addKey = &addKey;
        active = this;
    }
    ~LoopingKeys() { active = nullptr; }
    LoopingKeys(const LoopingKeys&) = delete;
    LoopingKeys& operator=(const LoopingKeys&) = delete;

    int32_t run(const sim::Module& module, const char* command, sim::Host& host) const {
        return runWithLookup(module, command, host, &lookupEntry);
    }

  private:
    static void* lookupEntry(const char* service, int32_t use) {
        if (service != nullptr && std::strcmp(service, FENNRAKE_SERVICE_ENVELOPES) == 0) {
            return &active->table_;
        }
        return active->realLookup_(service, use);
    }
    static KeyHandle addKey(EnvelopeHandle envelope, double time, double value) {
        KeyHandle key = active->real_->addKey(envelope, time, value);
        active->added_ = key;
        return key;
    }
    static bool atFrameSeven(EnvelopeHandle envelope, KeyHandle key) {
        double time = 0.0;
        active->real_->readKeyParam(envelope, key, KeyParamTime, &time);
        return std::fabs(time * 24.0 - 7.0) < 1e-9;
    }
    static KeyHandle keyAfter(EnvelopeHandle envelope, KeyHandle key) {
        LoopingKeys& self = *active;
        KeyHandle answer = self.real_->keyAfter(envelope, key);
        if (key == nullptr) {
            return answer;
        }
        KeyHandle wrong = nullptr;
        switch (self.loop_) {
            case Loop::EveryKeyOnItself:
                wrong = key;
                break;
            case Loop::FirstKeyOnItself:
                wrong = self.real_->keyAfter(envelope, nullptr) == key ? key : nullptr;
                break;
            case Loop::FrameSevenOnItself:
                wrong = atFrameSeven(envelope, key) ? key : nullptr;
                break;
            case Loop::FrameSevenGoesBack:
                wrong =
                    atFrameSeven(envelope, key) ? self.real_->keyBefore(envelope, key) : nullptr;
                break;
            case Loop::NewKeysOnThemselves:
                wrong = key == self.added_ ? key : nullptr;
                break;
        }
        if (wrong == nullptr) {
            return answer;
        }
        return self.stop_ ? nullptr : wrong;
    }

    static inline LoopingKeys* active = nullptr;
    GlobalLookup realLookup_;
    const HostEnvelopes* real_ = nullptr;
    HostEnvelopes table_{};
    Loop loop_;
    bool stop_;
    KeyHandle added_ = nullptr;
};

struct RunResult {
    Snapshot scene;
    std::vector<sim::Message> messages;
};

// The mode's confirmed dialog; `offFrames` moves the range to frames 1 to 9, where the rig has
// no key, so that its ends are found through temporary keys.
std::vector<DialogStep> modeSteps(int mode, bool offFrames) {
    std::vector<DialogStep> steps = confirmModeSteps(mode);
    if (offFrames) {
        steps.insert(steps.end() - 1, DialogStep::type("Frame", "1"));
        if (isRangeMode(mode)) {
            steps.insert(steps.end() - 1, DialogStep::type("-", "9"));
        }
    }
    return steps;
}

RunResult runMode(sim::Module& module, int mode, Loop loop, bool stop, bool offFrames) {
    sim::Scene scene;
    buildRig(scene);
    sim::Host host(scene);
    sim::PanelHost panels(host);
    LoopingKeys keys(host, loop, stop);
    panels.setSteps(modeSteps(mode, offFrames));
    EXPECT_EQ(keys.run(module, "Tallimorph", host), 0);
    EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    EXPECT_EQ(panels.livePanels(), 0);
    return {snapshotOf(scene), host.messages()};
}

struct LoopCase {
    Loop loop;
    const char* name;
    bool offFrames = false;  // the range at frames 1 to 9 instead of 0 to 10
};

void PrintTo(const LoopCase& c, std::ostream* out) {
    *out << c.name;
}

class LoopingKeysTest : public ::testing::TestWithParam<LoopCase> {};

// A walk that does not end shows as the test program's time-out.
TEST_P(LoopingKeysTest, EveryModeEndsAsWhereTheKeysStop) {
    sim::Module& module = loadedModule(sim::defaultModulePath());
    for (int mode = 0; mode < 12; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const LoopCase& c = GetParam();
        const RunResult expected = runMode(module, mode, c.loop, true, c.offFrames);
        const RunResult got = runMode(module, mode, c.loop, false, c.offFrames);
        EXPECT_TRUE(got.scene == expected.scene);
        EXPECT_EQ(got.messages.size(), expected.messages.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LoopingKeysTest,
    ::testing::Values(LoopCase{Loop::EveryKeyOnItself, "EveryKeyOnItself"},
                      LoopCase{Loop::FirstKeyOnItself, "FirstKeyOnItself"},
                      LoopCase{Loop::FrameSevenOnItself, "FrameSevenOnItself"},
                      LoopCase{Loop::FrameSevenGoesBack, "FrameSevenGoesBack"},
                      LoopCase{Loop::EveryKeyOnItself, "EveryKeyOnItselfOffFrames", true},
                      LoopCase{Loop::NewKeysOnThemselves, "NewKeysOnThemselves", true}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability
