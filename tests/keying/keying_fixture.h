// A substitute host with a scene, and a keying context filled from the host's tables the way
// the keying command fills it, so that the modes can be run white-box.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "keying/context.h"
#include "keying/modes.h"
#include "keying/primitives.h"
#include "keying/settings.h"
#include "keying/texts.h"
#include "limits/limits_reader.h"
#include "module/fault_seam.h"
#include "module/host.h"
#include "sim/host.h"
#include "sim/scene.h"

namespace keying_test {

using fennrake::KeyingContext;
using fennrake::KeyingMode;
using fennrake::Selection;

struct ModeSettings {
    KeyingMode mode = KeyingMode::SetValue;
    int32_t startFrame = 0;
    int32_t endFrame = 1;
    int32_t frameShift = 0;
    bool includeSelf = false;
    bool applyLimits = false;
    int32_t pairNaming = 0;
};

class KeyingFixture : public ::testing::Test {
  protected:
    KeyingFixture() : host(scene) {}

    void SetUp() override {
        fennrake::keyingSettings() = fennrake::kInitialKeyingSettings;
        fennrakeSetAllocationFailure(0, 0);
    }

    void TearDown() override {
        fennrakeSetAllocationFailure(0, 0);
        fennrake::keyingSettings() = fennrake::kInitialKeyingSettings;
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    }

    // Objects "I1" .. "In", selected in that order.
    void makeItems(int n) {
        std::vector<std::string> names;
        for (int i = 1; i <= n; ++i) {
            names.push_back("I" + std::to_string(i));
            scene.addObject(names.back());
        }
        scene.select(names);
    }
    sim::Item& item(int i) { return scene.byName("I" + std::to_string(i)); }

    double spf() const { return 1.0 / scene.frameRate; }
    double timeOf(double frame) const { return frame * spf(); }

    // Fills the context like the keying command does before its dialog; the test then plays
    // the dialog's part (targets, reverses, values, shape).
    void prepare() {
        host.makeCurrent();
        const GlobalLookup lookup = host.globalLookup();
        context = KeyingContext{};
        const fennrake::KeyingPreparation prepared =
            fennrake::prepareKeyingContext(lookup, context);
        ASSERT_NE(prepared, fennrake::KeyingPreparation::NoService);
        if (prepared == fennrake::KeyingPreparation::NothingSelected) {
            context.hostBuild = fennrake::hostBuild(lookup);
            context.getLimits = fennrake::selectLimitsReader(context.hostBuild);
        }
        selection = fennrake::readSelection(context.interfaceState);
    }

    void useSettings(const ModeSettings& s) {
        const int32_t none[9] = {};
        fennrake::KeyingSettings& settings = fennrake::keyingSettings();
        settings.startFrame = s.startFrame;
        settings.endFrame = s.endFrame;
        settings.frameShift = s.frameShift;
        settings.flags = fennrake::packKeyingFlags(static_cast<int32_t>(s.mode), s.includeSelf,
                                                   s.applyLimits, s.pairNaming, none, none, 9);
    }

    void target(std::initializer_list<int> slots) {
        for (int s : slots) {
            context.channelTarget[s] = 1;
        }
    }
    void reverse(std::initializer_list<int> slots) {
        for (int s : slots) {
            context.channelReverse[s] = 1;
        }
    }

    int32_t run() { return fennrake::runKeyingMode(context, selection); }

    // The envelope handle of an item's slot, reached through the host's tables.
    EnvelopeHandle envelopeHandle(ItemId item, int slot) {
        ChannelGroupHandle group = context.items->itemChannelGroup(item);
        ChannelHandle channel = nullptr;
        for (int s = 0; s <= slot; ++s) {
            channel = context.channels->channelAfter(group, channel);
        }
        return context.channels->envelopeOfChannel(channel);
    }

    sim::KeyData key(double frame, double value, sim::Shape shape = sim::Shape::Tcb) const {
        sim::KeyData k;
        k.time = timeOf(frame);
        k.value = value;
        k.shape = static_cast<int32_t>(shape);
        return k;
    }

    // Keys at the given frames, each holding its frame number as value.
    void keyFrames(sim::Item& item, int slot, const std::vector<double>& frames) {
        std::vector<sim::KeyData> keys;
        for (double f : frames) {
            keys.push_back(key(f, f));
        }
        item.envelope(slot).setKeys(keys);
    }

    // The key times of an envelope in frames (exact products, no rounding).
    std::vector<double> framesOf(const sim::Envelope& envelope) const {
        std::vector<double> frames;
        for (const sim::KeyData& k : envelope.keys()) {
            frames.push_back(k.time * scene.frameRate);
        }
        return frames;
    }
    std::vector<double> valuesOf(const sim::Envelope& envelope) const {
        std::vector<double> values;
        for (const sim::KeyData& k : envelope.keys()) {
            values.push_back(k.value);
        }
        return values;
    }
    std::vector<double> timesOf(const sim::Envelope& envelope) const {
        std::vector<double> times;
        for (const sim::KeyData& k : envelope.keys()) {
            times.push_back(k.time);
        }
        return times;
    }
    // Times of whole frames as the module forms them: frame x (1 / rate).
    std::vector<double> frameTimes(const std::vector<int>& frames) const {
        std::vector<double> times;
        for (int f : frames) {
            times.push_back(f * spf());
        }
        return times;
    }

    sim::Scene scene;
    sim::Host host;
    KeyingContext context{};
    Selection selection;
};

}  // namespace keying_test
