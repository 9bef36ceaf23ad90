// What the dialog makes of values the host reports back after a confirmed run: popup indices
// that name no entry, and number texts with more signs than a number takes. Driven through
// the loaded module; the host's panel services are wrapped so that a popup reports an index
// past its list, as a faulty host could.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dialog/dialog_fixture.h"

namespace {

using dialogtest::DialogTest;
using sim::DialogStep;

// The panel services of the substitute host with two changes: the controls are noted as they
// are added (those of the newest panel), and when a modal run ends confirmed the chosen popup is
// set to `reported`, as if the host read back that index.
struct PopupOverride {
    static inline const PanelServices* real = nullptr;
    static inline PanelServices table{};
    static inline std::vector<ControlRecord*> popups;  // in the order added
    static inline ControlRecord* curve = nullptr;
    static inline int which = -1;  // 0: the mode popup, 1: "Curve", -1: neither
    static inline int32_t reported = 0;

    static PanelHandle createPanel(const char* title, void* reserved) {
        popups.clear();
        curve = nullptr;
        return real->createPanel(title, reserved);
    }

    static ControlRecord* addControl(PanelHandle panel, const char* kind,
                                     const ControlDescriptor* descriptor, const char* label) {
        ControlRecord* control = real->addControl(panel, kind, descriptor, label);
        if (std::string(kind) == "PopupControl") {
            popups.push_back(control);
            if (label != nullptr && std::string(label) == "Curve") {
                curve = control;
            }
        }
        return control;
    }

    static int32_t runModal(PanelHandle panel, int32_t flags) {
        const int32_t confirmed = real->runModal(panel, flags);
        ControlRecord* control = which == 0   ? (popups.empty() ? nullptr : popups[0])
                                 : which == 1 ? curve
                                              : nullptr;
        if (confirmed != 0 && control != nullptr) {
            ValueRecord value{};
            value.type = ValueTypeInteger;
            value.integer = reported;
            control->set(control, ControlTagValue, &value);
        }
        return confirmed;
    }

    static void install(sim::Host& host) {
        host.makeCurrent();
        real = static_cast<const PanelServices*>(host.globalLookup()(FENNRAKE_SERVICE_PANELS, 0));
        if (real == nullptr) {
            ADD_FAILURE() << "no panel services";
            std::abort();
        }
        table = *real;
        which = -1;
        table.createPanel = &createPanel;
        table.addControl = &addControl;
        table.runModal = &runModal;
        host.addService(FENNRAKE_SERVICE_PANELS, &table);
    }
};

class HostValuesTest : public DialogTest {
  protected:
    HostValuesTest() {
        // Keys on frames 0 and 3 of every channel, so that a copy within the range would add
        // keys, and a Hermite shape that "Stepped" would overwrite.
        for (const char* name : {"Body", "Arm"}) {
            sim::Item& item = scene.byName(name);
            for (int s = 0; s < 9; ++s) {
                item.envelope(s).addKey(3.0 / 30.0, 5.0 + s);
                for (sim::KeyData key : item.envelope(s).keys()) {
                    key.shape = static_cast<int32_t>(sim::Shape::Hermite);
                    item.envelope(s).addKey(key);
                }
            }
        }
        scene.dynamicUpdate = 0;
        PopupOverride::install(host);
    }

    void setAllKeys(const std::vector<std::vector<sim::KeyData>>& keys) {
        size_t k = 0;
        for (const char* name : {"Body", "Arm"}) {
            for (int s = 0; s < 9; ++s) {
                scene.byName(name).envelope(s).setKeys(keys[k++]);
            }
        }
    }

    std::vector<std::vector<sim::KeyData>> allKeys() {
        std::vector<std::vector<sim::KeyData>> keys;
        for (const char* name : {"Body", "Arm"}) {
            for (int s = 0; s < 9; ++s) {
                keys.push_back(scene.findByName(name)->envelope(s).keys());
            }
        }
        return keys;
    }
};

// A mode index past the twelve modes names no mode: the run changes no key and ends as any
// confirmed run does, with "Refresh" only (a clamped index would run "^:Copy Sequence Own").
TEST_F(HostValuesTest, ModeIndexPastTheListRunsNoMode) {
    const auto before = allKeys();
    for (const int32_t index : {12, 15, 16, 1000, INT_MAX}) {
        setAllKeys(before);
        PopupOverride::which = 0;
        PopupOverride::reported = index;
        run({DialogStep::choose("mode", 11), DialogStep::type("Frame", "0"),
             DialogStep::type("-", "10"), DialogStep::type("Shift", "5"), DialogStep::group('A', 0),
             DialogStep::group('A', 1), DialogStep::confirm()});
        EXPECT_EQ(result, 0) << index;
        EXPECT_TRUE(allKeys() == before) << index;
        EXPECT_EQ(host.commandTexts(), std::vector<std::string>{"Refresh"}) << index;
        EXPECT_TRUE(host.messages().empty()) << index;
        expectCleanHost();
    }
    // A negative index is held at the first mode, as before: "1: Set Value" runs and is kept.
    setAllKeys(before);
    PopupOverride::reported = -3;
    run({DialogStep::choose("mode", 11), DialogStep::group('A', 0), DialogStep::confirm()});
    EXPECT_FALSE(allKeys() == before);
    PopupOverride::which = -1;
    run({DialogStep::cancel()});
    EXPECT_EQ(shown().popup("mode")->integer, 0);
}

// A "Curve" index past its list counts as "Default" (as a negative one did already): the keys
// keep their shapes (an index held at the last entry would make them "Stepped"), and the
// next dialog presets "Default".
TEST_F(HostValuesTest, CurveIndexPastTheListLeavesShapesAlone) {
    const auto before = allKeys();
    for (const int32_t index : {6, 7, 99, INT_MAX, -5}) {
        setAllKeys(before);
        PopupOverride::which = 1;
        PopupOverride::reported = index;
        run({DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", "Linear"),
             DialogStep::type("Frame", "3"), DialogStep::value(sim::X, 2.5),
             DialogStep::confirm()});
        EXPECT_EQ(result, 0) << index;
        for (const char* name : {"Body", "Arm"}) {
            const sim::Envelope& x = scene.byName(name).envelope(sim::X);
            ASSERT_NE(x.keyAt(3.0 / 30.0), nullptr) << name;
            const sim::KeyData& key = sim::Envelope::data(x.keyAt(3.0 / 30.0));
            EXPECT_EQ(key.value, 2.5) << name << " " << index;
            EXPECT_EQ(key.shape, static_cast<int32_t>(sim::Shape::Hermite)) << name << " " << index;
        }
        run({DialogStep::cancel()});
        EXPECT_EQ(shown().popup("Curve")->integer, 0) << index;
        expectCleanHost();
    }
}

// "T", "C" and "B" read the number as strtod does: one sign, so a doubled or mixed sign leaves
// no number (0), in the field and in the tension, continuity and bias of the keys written.
TEST_F(HostValuesTest, DoubledSignsInTcbTextsCountAsZero) {
    run({DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", "TCB"),
         DialogStep::type("Frame", "3"), DialogStep::type("T", "--0.5"),
         DialogStep::type("C", "+-0.25"), DialogStep::type("B", " \t-0.125"),
         DialogStep::value(sim::X, 2.5), DialogStep::confirm()});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dialogtest::fieldText(shown(), "T"), "0.0");
    EXPECT_EQ(dialogtest::fieldText(shown(), "C"), "0.0");
    EXPECT_EQ(dialogtest::fieldText(shown(), "B"), "-0.125");
    for (const char* name : {"Body", "Arm"}) {
        const sim::Envelope& x = scene.byName(name).envelope(sim::X);
        ASSERT_NE(x.keyAt(3.0 / 30.0), nullptr) << name;
        const sim::KeyData& key = sim::Envelope::data(x.keyAt(3.0 / 30.0));
        EXPECT_EQ(key.shape, static_cast<int32_t>(sim::Shape::Tcb)) << name;
        EXPECT_EQ(key.tension, 0.0) << name;
        EXPECT_EQ(key.continuity, 0.0) << name;
        EXPECT_EQ(key.bias, -0.125) << name;
    }
    expectCleanHost();
}

}  // namespace
