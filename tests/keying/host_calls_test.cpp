// What the host sees of the commands: the services they ask for, the order in which the keying
// modes call the item, channel and envelope services, what one partner of two sources keeps,
// and the restore of a dynamic-update setting that is not a single digit. The built module is
// loaded from disk and activated with a lookup function of the test's own, which hands out
// copies of the substitute host's tables whose entries log each call before passing it on.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/host.h"
#include "sim/panel.h"
#include "sim/scene.h"
#include "tests/loaded_module_suite.h"

namespace {

const char* const kSlotNames[] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};

// The logging tables. One test runs at a time, so the state is shared by the C entry points.
struct Recorder {
    static inline sim::Host* host = nullptr;
    static inline bool recording = false;  // calls are logged only while set
    static inline std::vector<std::string> lookups;
    static inline std::vector<std::string> calls;
    static inline std::map<const void*, std::string> names;  // group, channel, envelope
    static inline std::map<const void*, int> slots;          // channel -> slot
    static inline HostItems items{};
    static inline HostChannels channels{};
    static inline HostEnvelopes envelopes{};
    static inline const HostItems* realItems = nullptr;
    static inline const HostChannels* realChannels = nullptr;
    static inline const HostEnvelopes* realEnvelopes = nullptr;

    static void reset(sim::Host& h) {
        host = &h;
        recording = false;
        lookups.clear();
        calls.clear();
        names.clear();
        slots.clear();
    }

    static void log(const std::string& call) {
        if (recording) {
            calls.push_back(call);
        }
    }

    static std::string itemName(ItemId item) {
        const sim::Item* found = host->scene().find(item);
        return found != nullptr ? found->name : "?";
    }

    static std::string nameOf(const void* handle) {
        auto found = names.find(handle);
        return found != names.end() ? found->second : "?";
    }

    static std::string frameOf(double time) {
        return std::to_string(std::lround(time * host->scene().frameRate));
    }

    static ChannelGroupHandle itemChannelGroup(ItemId item) {
        ChannelGroupHandle group = realItems->itemChannelGroup(item);
        names[group] = itemName(item);
        log("group " + itemName(item));
        return group;
    }

    static int32_t readItemLimits(ItemId item, int32_t code, double* min, double* max) {
        log("limits " + itemName(item));
        return realItems->readItemLimits(item, code, min, max);
    }

    static ChannelHandle channelAfter(ChannelGroupHandle group, ChannelHandle channel) {
        ChannelHandle next = realChannels->channelAfter(group, channel);
        const int slot = channel == nullptr ? 0 : slots[channel] + 1;
        if (next != nullptr && slot < 9) {
            slots[next] = slot;
            names[next] = nameOf(group) + "." + kSlotNames[slot];
        }
        return next;
    }

    static EnvelopeHandle envelopeOfChannel(ChannelHandle channel) {
        EnvelopeHandle envelope = realChannels->envelopeOfChannel(channel);
        names[envelope] = nameOf(channel);
        log("envelope " + nameOf(channel));
        return envelope;
    }

    static KeyHandle addKey(EnvelopeHandle envelope, double time, double value) {
        log("addKey " + nameOf(envelope) + " " + frameOf(time));
        return realEnvelopes->addKey(envelope, time, value);
    }

    static int32_t removeKey(EnvelopeHandle envelope, KeyHandle key) {
        double time = 0.0;
        realEnvelopes->readKeyParam(envelope, key, KeyParamTime, &time);
        log("removeKey " + nameOf(envelope) + " " + frameOf(time));
        return realEnvelopes->removeKey(envelope, key);
    }

    static void* lookup(const char* name, int32_t use) {
        lookups.push_back(name != nullptr ? name : "<null>");
        void* table = host->globalLookup()(name, use);
        if (table == nullptr || name == nullptr) {
            return table;
        }
        const std::string service(name);
        if (service == FENNRAKE_SERVICE_ITEMS) {
            realItems = static_cast<const HostItems*>(table);
            items = *realItems;
            items.itemChannelGroup = &itemChannelGroup;
            items.readItemLimits = &readItemLimits;
            return &items;
        }
        if (service == FENNRAKE_SERVICE_CHANNELS) {
            realChannels = static_cast<const HostChannels*>(table);
            channels = *realChannels;
            channels.channelAfter = &channelAfter;
            channels.envelopeOfChannel = &envelopeOfChannel;
            return &channels;
        }
        if (service == FENNRAKE_SERVICE_ENVELOPES) {
            realEnvelopes = static_cast<const HostEnvelopes*>(table);
            envelopes = *realEnvelopes;
            envelopes.addKey = &addKey;
            envelopes.removeKey = &removeKey;
            return &envelopes;
        }
        return table;
    }
};

// The logged calls that start with one of the prefixes, equal neighbours merged (the limits
// reader asks once per transform group).
std::vector<std::string> filtered(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& call : Recorder::calls) {
        for (const std::string& prefix : prefixes) {
            if (call.rfind(prefix, 0) == 0 && (out.empty() || out.back() != call)) {
                out.push_back(call);
                break;
            }
        }
    }
    return out;
}

class HostCallsTest : public LoadedModuleSuite {
  protected:
    HostCallsTest() {
        for (const char* name : {"Hip", "Arm_L", "Arm_R"}) {
            scene.addObject(name);
        }
        resetKeys();
        scene.dynamicUpdate = 0;
    }

    // Frames of the keys: the source Arm_L has X keys inside 0..10 and an H key outside.
    void resetKeys() {
        setKeys(scene.byName("Hip"), {0, 8, 20}, {20});
        setKeys(scene.byName("Arm_L"), {0, 4, 10}, {20});
        setKeys(scene.byName("Arm_R"), {0, 8, 20}, {2});
    }

    void TearDown() override {
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    }

    void setKeys(sim::Item& item, const std::vector<int>& xFrames,
                 const std::vector<int>& hFrames) {
        item.envelope(sim::X).clear();
        item.envelope(sim::H).clear();
        for (int f : xFrames) {
            item.envelope(sim::X).addKey(f / scene.frameRate, 1.0 + f);
        }
        for (int f : hFrames) {
            item.envelope(sim::H).addKey(f / scene.frameRate, 0.1 * f);
        }
    }

    // Activates a command through the recording lookup. A dialog run applies the steps, then
    // starts the log of calls and confirms, so that the log holds what the mode asks.
    int32_t run(const std::string& command, std::vector<sim::DialogStep> steps = {}) {
        Recorder::reset(host);
        panels.setDriver([steps](sim::PanelHost& driven) {
            for (const sim::DialogStep& step : steps) {
                driven.apply(step);
            }
            Recorder::recording = true;
            driven.apply(sim::DialogStep::confirm());
        });
        if (steps.empty()) {
            Recorder::recording = true;
        }
        const ServerRecord* server = module_->server(command);
        if (server == nullptr) {
            ADD_FAILURE() << "no command " << command;
            return -1;
        }
        host.clearLogs();
        host.beginRun();
        const int32_t result =
            server->activate(0, &Recorder::lookup, host.commandRecord(), nullptr);
        Recorder::recording = false;
        return result;
    }

    // Dialog steps: a mode, frames, the X and H targets, and the limits check box.
    static std::vector<sim::DialogStep> keying(int mode, int first, int last, int shift,
                                               bool limits) {
        using sim::DialogStep;
        return {DialogStep::choose("mode", mode),
                DialogStep::type("Frame", std::to_string(first)),
                DialogStep::type("-", std::to_string(last)),
                DialogStep::type("Shift", std::to_string(shift)),
                DialogStep::check('r', limits),
                DialogStep::check('s', false),
                DialogStep::toggle('A', sim::X),
                DialogStep::toggle('A', sim::H),
                DialogStep::value(sim::X, 1.0)};
    }

    sim::Scene scene;
    sim::Host host{scene};
    sim::PanelHost panels{host};
};

// Every command asks for its services in one fixed order, and for nothing else.
TEST_F(HostCallsTest, EachCommandLooksUpItsServicesInOrder) {
    const std::vector<std::string> reset = {"Animation Envelopes", "Channel Info 2",
                                            "LW Item Info 3", "LW Interface Info 3"};
    const std::vector<std::string> resetInitial = {"LW Bone Info 3", "Animation Envelopes",
                                                   "Channel Info 2", "LW Item Info 3",
                                                   "LW Interface Info 3"};
    const std::vector<std::string> limits = {"LW Interface Info 3", "LW Item Info 3",
                                             "Product Info"};
    struct Case {
        const char* command;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"Tallimorph",
         {"Info Messages 2", "Animation Envelopes", "Channel Info 2", "LW Item Info 3",
          "LW Interface Info 3", "LW Object Info 4", "LW Scene Info 3", "Product Info",
          "ContextMenuServices", "LWPanelServices"}},
        {"Reset_Position", reset},
        {"Reset_Rotation", reset},
        {"Reset_Scalling", reset},
        {"Reset_Rotate(HB)", reset},
        {"Reset_Init_Pos", resetInitial},
        {"Reset_Init_Rot", resetInitial},
        {"Reset_Init_Scl", resetInitial},
        {"Limits_Copy", limits},
        {"Limits_Pair", limits},
        {"Limits_PairFind",
         {"LW Interface Info 3", "LW Item Info 3", "LW Object Info 4", "Product Info"}},
    };
    scene.select({"Hip", "Arm_L", "Arm_R"});
    for (const Case& c : cases) {
        const bool dialog = std::string(c.command) == "Tallimorph";
        run(c.command, dialog ? keying(0, 3, 4, 0, true) : std::vector<sim::DialogStep>{});
        EXPECT_EQ(Recorder::lookups, c.names) << c.command;
        scene.select({"Hip", "Arm_L", "Arm_R"});
    }
}

// "3: Copy Sequence" takes every target's channel group before any target's limits; it and
// "^:Copy Sequence Own" ask for the envelopes of target slots only; the pair
// modes read the source's slot (sample or collect) before they take the partner's envelope,
// and a sequence slot whose source has no key in the range never takes the partner's.
TEST_F(HostCallsTest, CopyAndPairModesCallTheHostInTheDescribedOrder) {
    struct Case {
        const char* label;
        int mode;
        std::vector<std::string> selection;
        std::vector<std::string> prefixes;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> atFrame = {"envelope Arm_L.X", "envelope Arm_R.X",
                                              "envelope Arm_L.H", "envelope Arm_R.H"};
    const std::vector<std::string> sequence = {"envelope Arm_L.X", "envelope Arm_R.X",
                                               "envelope Arm_L.H"};
    const Case cases[] = {
        {"3: Copy Sequence",
         2,
         {"Hip", "Arm_R", "Arm_L"},
         {"group ", "limits "},
         {"group Hip", "group Arm_R", "limits Hip", "limits Arm_R", "group Arm_L"}},
        // Envelopes are asked for target slots only (H has no key in the range).
        {"3: Copy Sequence, envelopes",
         2,
         {"Hip", "Arm_L"},
         {"envelope "},
         {"envelope Arm_L.X", "envelope Hip.X", "envelope Arm_L.H"}},
        {"^:Copy Sequence Own, envelopes",
         11,
         {"Hip", "Arm_L"},
         {"envelope "},
         {"envelope Hip.X", "envelope Hip.H", "envelope Arm_L.X", "envelope Arm_L.H"}},
        {"4: Copy Pair", 3, {"Arm_R", "Arm_L"}, {"envelope "}, atFrame},
        {"5: Copy Pair Sequence", 4, {"Arm_R", "Arm_L"}, {"envelope "}, sequence},
        {"0: Copy FindPair", 9, {"Arm_L"}, {"envelope "}, atFrame},
        {"-:Copy FindPair Sequence", 10, {"Arm_L"}, {"envelope "}, sequence},
    };
    for (const Case& c : cases) {
        scene.select(c.selection);
        EXPECT_EQ(run("Tallimorph", keying(c.mode, 0, 10, 0, true)), 0) << c.label;
        EXPECT_EQ(host.commandTexts().back(), "Refresh") << c.label;
        EXPECT_EQ(filtered(c.prefixes), c.expected) << c.label;
    }
}

// "8: Add Sequence" and "9: Add Seq Extra" add and remove no key, and a sequence copy removes
// only the keys of the destination range before it writes: no temporary key is put where the
// range starts without one (frame 5, or the shifted frame 3). Collecting the source's keys
// still finds the neighbours of a free time through a temporary key (H at frame 0).
TEST_F(HostCallsTest, ReadOnlyWalksAddAndRemoveNoKey) {
    struct Case {
        const char* label;
        int mode;
        std::vector<std::string> selection;
        int first, last, shift;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"8: Add Sequence", 7, {"Hip", "Arm_L"}, 5, 15, 0, {}},
        {"9: Add Seq Extra", 8, {"Hip", "Arm_L"}, 5, 15, 0, {}},
        {"5: Copy Pair Sequence",
         4,
         {"Arm_R", "Arm_L"},
         0,
         10,
         3,
         {"removeKey Arm_R.X 8", "addKey Arm_R.X 3", "addKey Arm_R.X 7", "addKey Arm_R.X 13",
          "addKey Arm_L.H 0", "removeKey Arm_L.H 0"}},
        {"3: Copy Sequence",
         2,
         {"Hip", "Arm_L"},
         0,
         10,
         3,
         {"removeKey Hip.X 8", "addKey Hip.X 3", "addKey Hip.X 7", "addKey Hip.X 13",
          "addKey Arm_L.H 0", "removeKey Arm_L.H 0"}},
        {"^:Copy Sequence Own",
         11,
         {"Arm_L"},
         0,
         10,
         3,
         {"removeKey Arm_L.X 4", "removeKey Arm_L.X 10", "addKey Arm_L.X 3", "addKey Arm_L.X 7",
          "addKey Arm_L.X 13", "addKey Arm_L.H 0", "removeKey Arm_L.H 0"}},
    };
    for (const Case& c : cases) {
        scene.select(c.selection);
        EXPECT_EQ(run("Tallimorph", keying(c.mode, c.first, c.last, c.shift, false)), 0) << c.label;
        EXPECT_TRUE(host.messages().empty()) << c.label;
        EXPECT_EQ(filtered({"addKey ", "removeKey "}), c.expected) << c.label;
        resetKeys();
    }
}

// Two selected items with one mirror partner ("Arm_L" and its duplicate "Arm_L (2)" both find
// "Arm_R"): both are copied onto it in selection order, so the second copy is what stays.
TEST_F(HostCallsTest, TwoSourcesWithOnePartnerLeaveTheSecondOnesKeys) {
    sim::Envelope& duplicate = scene.addObject("Arm_L (2)").envelope(sim::X);
    duplicate.addKey(0.0, 2.0);
    duplicate.addKey(6.0 / scene.frameRate, 2.5);
    scene.select({"Arm_L", "Arm_L (2)"});
    EXPECT_EQ(
        run("Tallimorph", {sim::DialogStep::choose("mode", 9), sim::DialogStep::type("Frame", "3"),
                           sim::DialogStep::toggle('A', sim::X)}),
        0);
    const sim::Envelope& partner = scene.byName("Arm_R").envelope(sim::X);
    ASSERT_NE(partner.keyAt(3.0 / scene.frameRate), nullptr);
    EXPECT_EQ(sim::Envelope::data(partner.keyAt(3.0 / scene.frameRate)).value, 2.0);

    EXPECT_EQ(run("Tallimorph", keying(10, 0, 10, 0, false)), 0);
    std::vector<std::pair<long, double>> keys;
    for (const sim::KeyData& key : partner.keys()) {
        keys.emplace_back(std::lround(key.time * scene.frameRate), key.value);
    }
    // Arm_L's keys at 0, 4 and 10 replaced frames 0 to 10 first, then Arm_L (2)'s at 0 and 6.
    EXPECT_EQ(keys, (std::vector<std::pair<long, double>>{{0, 2.0}, {6, 2.5}, {20, 21.0}}));
    EXPECT_TRUE(host.messages().empty());
}

// The saved setting is restored as its decimal text whatever its value: a setting outside 1
// to 9 does not fit the one digit of "DynamicUpdate 0" and would otherwise be lost.
TEST_F(HostCallsTest, DynamicUpdateOutsideOneToNineIsRestoredAsItWas) {
    scene.select({"Hip", "Arm_L"});
    for (const int32_t setting : {10, 255, -1, INT_MAX, INT_MIN}) {
        scene.dynamicUpdate = setting;
        EXPECT_EQ(run("Tallimorph", keying(0, 3, 4, 0, false)), 0);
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
