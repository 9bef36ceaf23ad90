// The keying command as Layout runs it: the built module loaded from disk and activated through
// the host contract only. Runs that reach the dialog are covered with the dialog's own tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/host.h"
#include "sim/scene.h"

namespace {

class TallimorphCommandTest : public ::testing::Test {
  protected:
    TallimorphCommandTest() : host(scene) {}

    void SetUp() override {
        std::string error;
        module = sim::Module::load(sim::defaultModulePath(), &error);
        ASSERT_NE(module, nullptr) << error;
        sim::Item& box = scene.addObject("Box");
        box.envelope(sim::X).addKey(0.0, 1.0);
        scene.addObject("Ball");
        scene.select({"Box", "Ball"});
        scene.dynamicUpdate = 2;
    }

    void TearDown() override {
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    }

    // Nothing reached the host: no command text, no message, no key.
    void expectNothingChanged() {
        EXPECT_TRUE(host.commands().empty());
        EXPECT_TRUE(host.messages().empty());
        EXPECT_EQ(scene.byName("Box").envelope(sim::X).size(), 1u);
        EXPECT_TRUE(scene.byName("Ball").envelope(sim::X).empty());
    }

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

}  // namespace
