// The keying command end to end where two runs of a step meet one item: two selected items
// whose mirror partner is the same, and the restore of a dynamic-update setting that is not a
// single digit.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "sim/host.h"
#include "sim/panel.h"
#include "sim/scene.h"

namespace {

using sim::DialogStep;

class SharedPartnerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        module_ = sim::Module::load(sim::defaultModulePath(), &error);
        ASSERT_NE(module_, nullptr) << error;
    }
    static void TearDownTestSuite() { module_.reset(); }

    SharedPartnerTest() {
        // "Arm_L" and its duplicate "Arm_L (2)" both find "Arm_R" by name.
        scene.addObject("Arm_L").envelope(sim::X).addKey(0.0, 1.0);
        scene.byName("Arm_L").envelope(sim::X).addKey(4.0 / 30.0, 1.5);
        scene.addObject("Arm_L (2)").envelope(sim::X).addKey(0.0, 2.0);
        scene.byName("Arm_L (2)").envelope(sim::X).addKey(6.0 / 30.0, 2.5);
        scene.addObject("Arm_R").envelope(sim::X).addKey(2.0 / 30.0, 9.0);
        scene.select({"Arm_L", "Arm_L (2)"});
    }

    void SetUp() override { ASSERT_NE(module_, nullptr); }
    void TearDown() override {
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    }

    int32_t run(std::vector<DialogStep> steps) {
        host.clearLogs();
        panels.setSteps(std::move(steps));
        return module_->run("Tallimorph", host);
    }

    static std::unique_ptr<sim::Module> module_;
    sim::Scene scene;
    sim::Host host{scene};
    sim::PanelHost panels{host};
};

std::unique_ptr<sim::Module> SharedPartnerTest::module_;

// Both sources are copied onto the partner in selection order: the second copy is what stays.
TEST_F(SharedPartnerTest, TwoSourcesWithOnePartnerLeaveTheSecondOnesKeys) {
    EXPECT_EQ(run({DialogStep::choose("mode", 9), DialogStep::type("Frame", "3"),
                   DialogStep::toggle('A', sim::X), DialogStep::confirm()}),
              0);
    const sim::Envelope& partner = scene.byName("Arm_R").envelope(sim::X);
    ASSERT_NE(partner.keyAt(3.0 / 30.0), nullptr);
    EXPECT_EQ(sim::Envelope::data(partner.keyAt(3.0 / 30.0)).value, 2.0);  // Arm_L (2) at time 0

    EXPECT_EQ(
        run({DialogStep::choose("mode", 10), DialogStep::type("Frame", "0"),
             DialogStep::type("-", "10"), DialogStep::toggle('A', sim::X), DialogStep::confirm()}),
        0);
    std::vector<std::pair<double, double>> keys;
    for (const sim::KeyData& key : partner.keys()) {
        keys.emplace_back(key.time * 30.0, key.value);
    }
    // The first copy put Arm_L's keys 0 and 4 there; the second replaced frames 0 to 10.
    EXPECT_EQ(keys, (std::vector<std::pair<double, double>>{{0.0, 2.0}, {6.0, 2.5}}));
    EXPECT_TRUE(host.messages().empty());
}

// The saved setting is restored as its decimal text whatever its value: a setting outside 1
// to 9 does not fit the one digit of "DynamicUpdate 0" and would otherwise be lost.
TEST_F(SharedPartnerTest, DynamicUpdateOutsideOneToNineIsRestoredAsItWas) {
    for (const int32_t setting : {10, 255, -1, INT_MAX, INT_MIN}) {
        scene.dynamicUpdate = setting;
        EXPECT_EQ(run({DialogStep::choose("mode", 0), DialogStep::toggle('A', sim::Y),
                       DialogStep::confirm()}),
                  0);
        const std::vector<std::string> expected = {
            "DynamicUpdate 0", "DynamicUpdate " + std::to_string(setting), "Refresh"};
        EXPECT_EQ(host.commandTexts(), expected) << setting;
        for (const sim::CommandEntry& entry : host.commands()) {
            EXPECT_TRUE(entry.accepted) << entry.text;
        }
        EXPECT_EQ(scene.dynamicUpdate, setting);
    }
}

}  // namespace
