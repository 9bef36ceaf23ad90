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
    static inline ControlRecord* suffix = nullptr;
    static inline int which = -1;  // 0: the mode popup, 1: "Curve", 2: "Suffix", -1: none
    static inline int32_t reported = 0;

    static PanelHandle createPanel(const char* title, void* reserved) {
        popups.clear();
        curve = nullptr;
        suffix = nullptr;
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
            if (label != nullptr && std::string(label) == "Suffix") {
                suffix = control;
            }
        }
        return control;
    }

    static int32_t runModal(PanelHandle panel, int32_t flags) {
        const int32_t confirmed = real->runModal(panel, flags);
        ControlRecord* control = which == 0   ? (popups.empty() ? nullptr : popups[0])
                                 : which == 1 ? curve
                                 : which == 2 ? suffix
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

// Popup indices outside their lists, as a faulty host could report them after a confirmed
// run. The mode popup: no mode runs (no key changes, "Refresh" only) and the stored mode stays
// as it was ("0: Copy FindPair", chosen by an earlier run); "Curve": "Default", the keys keep
// their shapes; "Suffix": the stored naming stays as it was ("str-L:R"). In every case the next
// dialog presets each popup to an entry of its list: the stored one.
TEST_F(HostValuesTest, PopupIndicesOutsideTheirListsNameNoChoice) {
    enum Popup { Mode, Curve, Suffix };
    struct Row {
        Popup popup;
        std::vector<int32_t> indices;  // the list's length among them
    };
    const Row rows[] = {
        {Mode, {-3, -1, 12, 15, 16, 1000, INT_MAX}},
        {Curve, {-5, -3, -1, 6, 7, 16, 99, INT_MAX}},
        {Suffix, {-3, -1, 3, 16, INT_MAX}},
    };
    const auto before = allKeys();
    for (const Row& row : rows) {
        for (const int32_t index : row.indices) {
            SCOPED_TRACE("popup " + std::to_string(row.popup) + " index " + std::to_string(index));
            // An earlier run, rejected for want of a target, stores mode 9, "Default" and
            // naming 1.
            PopupOverride::which = -1;
            run({DialogStep::choose("mode", 9), DialogStep::chooseLabel("Curve", "Default"),
                 DialogStep::choose("Suffix", 1), DialogStep::confirm()});
            setAllKeys(before);
            PopupOverride::which = row.popup;
            PopupOverride::reported = index;
            // The dialog shows "^:Copy Sequence Own"; "1: Set Value" with "Linear"; or
            // "0: Copy FindPair" with "Linear" and "str L:R".
            if (row.popup == Mode) {
                run({DialogStep::choose("mode", 11), DialogStep::type("Frame", "0"),
                     DialogStep::type("-", "10"), DialogStep::type("Shift", "5"),
                     DialogStep::group('A', 0), DialogStep::group('A', 1), DialogStep::confirm()});
            } else if (row.popup == Curve) {
                run({DialogStep::choose("mode", 0), DialogStep::chooseLabel("Curve", "Linear"),
                     DialogStep::type("Frame", "3"), DialogStep::value(sim::X, 2.5),
                     DialogStep::confirm()});
            } else {  // "Suffix" is not ghosted in the FindPair modes; no item has a partner
                run({DialogStep::choose("mode", 9), DialogStep::chooseLabel("Curve", "Linear"),
                     DialogStep::choose("Suffix", 2), DialogStep::group('A', 0),
                     DialogStep::confirm()});
            }
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(host.messages().empty());
            if (row.popup == Mode) {
                EXPECT_TRUE(allKeys() == before);
                EXPECT_EQ(host.commandTexts(), std::vector<std::string>{"Refresh"});
            } else if (row.popup == Curve) {
                for (const char* name : {"Body", "Arm"}) {
                    const sim::Envelope& x = scene.byName(name).envelope(sim::X);
                    ASSERT_NE(x.keyAt(3.0 / 30.0), nullptr) << name;
                    const sim::KeyData& key = sim::Envelope::data(x.keyAt(3.0 / 30.0));
                    EXPECT_EQ(key.value, 2.5) << name;
                    EXPECT_EQ(key.shape, static_cast<int32_t>(sim::Shape::Hermite)) << name;
                }
            }
            expectCleanHost();
            PopupOverride::which = -1;
            run({DialogStep::cancel()});
            EXPECT_EQ(shown().popup("mode")->integer, row.popup == Curve ? 0 : 9);
            EXPECT_EQ(shown().popup("Curve")->integer, row.popup == Suffix ? 4 : 0);
            EXPECT_EQ(shown().popup("Suffix")->integer, 1);
        }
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
