// Shared set-up of the dialog tests: the module loaded from disk once per test program, a
// small scene, the substitute host with its panel services, and helpers to run the keying
// command with a list of dialog steps and to tell how the run ended.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/host.h"
#include "sim/panel.h"
#include "sim/scene.h"
#include "tests/japanese_texts.h"

namespace dialogtest {

using sim::DialogStep;

// How a run of the keying command ended, as the host saw it.
struct Outcome {
    enum class Kind { Accepted, Rejected, Cancelled, Other };
    Kind kind = Kind::Other;
    std::string warning;  // Rejected: the warning's exact bytes
};

inline const char* kindName(Outcome::Kind kind) {
    switch (kind) {
        case Outcome::Kind::Accepted:
            return "accepted";
        case Outcome::Kind::Rejected:
            return "rejected";
        case Outcome::Kind::Cancelled:
            return "cancelled";
        default:
            return "other";
    }
}

// The module every test of a program uses (the settings it remembers carry across tests, so
// every test sets what it relies on).
inline sim::Module& sharedModule() {
    static std::unique_ptr<sim::Module> module = [] {
        std::string error;
        auto loaded = sim::Module::load(sim::defaultModulePath(), &error);
        if (!loaded) {
            ADD_FAILURE() << "cannot load " << sim::defaultModulePath() << ": " << error;
            std::abort();
        }
        return loaded;
    }();
    return *module;
}

// Two objects with distinct values on every channel, selected in order; the last ("Arm")
// gives the values the dialog shows.
class DialogTest : public ::testing::Test {
  protected:
    DialogTest() {
        sim::Item& body = scene.addObject("Body");
        sim::Item& arm = scene.addObject("Arm");
        for (int s = 0; s < 9; ++s) {
            body.envelope(s).addKey(0.0, 10.0 + s);
            arm.envelope(s).addKey(0.0, s < 6 ? 0.1 * (s + 1) : 1.0 + 0.5 * (s - 5));
        }
        scene.select({"Body", "Arm"});
    }

    // Runs the keying command with these steps; the run's panel is kept in panels.
    void run(std::vector<DialogStep> steps, sim::Module* module = nullptr) {
        host.clearLogs();
        panels.setSteps(std::move(steps));
        result = (module != nullptr ? module : &sharedModule())->run("Tallimorph", host);
    }

    Outcome outcome() const {
        Outcome out;
        const auto commands = host.commandTexts();
        const auto& messages = host.messages();
        if (messages.size() == 1 && messages[0].kind == sim::Message::Kind::Warning &&
            commands.empty()) {
            out.kind = Outcome::Kind::Rejected;
            out.warning = messages[0].text;
        } else if (messages.empty() && commands.empty()) {
            out.kind = Outcome::Kind::Cancelled;
        } else if (!commands.empty() && commands.back() == "Refresh") {
            out.kind = Outcome::Kind::Accepted;
        }
        return out;
    }

    const sim::PanelState& shown() const {
        const auto& panel = panels.lastPanel();
        if (!panel) {
            ADD_FAILURE() << "no panel was run";
            std::abort();
        }
        return *panel;
    }

    // Every host object of the run released, and no misuse recorded.
    void expectCleanHost() const {
        EXPECT_EQ(panels.livePanels(), 0);
        EXPECT_EQ(panels.liveControls(), 0);
        EXPECT_EQ(panels.liveMenus(), 0);
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    }

    sim::Scene scene;
    sim::Host host{scene};
    sim::PanelHost panels{host};
    int32_t result = -1;
};

inline std::string fieldText(const sim::PanelState& panel, const std::string& label) {
    const sim::ControlState* field = panel.edit(label);
    return field != nullptr ? field->text : "<missing " + label + ">";
}

// The four warnings of the dialog's checks.
using Warning = japanese::Encoded;
using japanese::kFrameOutOfRange;
using japanese::kNoTarget;
using japanese::kSameFrames;
using japanese::kTwoItemsNeeded;

}  // namespace dialogtest
