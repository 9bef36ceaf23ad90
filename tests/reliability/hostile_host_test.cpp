// A host that misbehaves the way a real one might: null names, names that change from one call
// to the next, short channel groups, null envelopes, NaN and infinite values and times, a frame
// rate of 0 or NaN, huge names and selections, extreme build numbers, and field texts that are
// huge or hold no digits. Under each, every command and every keying mode (through the dialog)
// must end normally, hand the host no null or stale handle, release every panel and menu,
// restore dynamic update, and never key a time that is not a finite number.
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "tests/reliability/reliability_fixture.h"

namespace reliability {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// What itemName answers on the call-th call (0 first) for one item, given the host's own
// answer (null for an item without a name); nullopt answers null.
using NameAnswer = std::function<std::optional<std::string>(const char* real, int call)>;

struct HostileCase {
    const char* name;
    std::function<void(sim::Scene&)> mutate;
    std::vector<DialogStep> dialogSteps = {};  // typed before the mode's own steps
    NameAnswer itemNames = {};                 // set: itemName answers change between calls
};

// Interposes on the module's service lookup, as a host could behave: "LW Item Info 3" is the
// host's own table with itemName replaced by one whose answer changes from call to call; every
// other service is the host's. Each answer stays readable until the interposer ends.
class ChangingItemNames {
  public:
    ChangingItemNames(sim::Host& host, NameAnswer answer)
        : realLookup_(host.globalLookup()), answer_(std::move(answer)) {
        host.makeCurrent();
        realItems_ = static_cast<const HostItems*>(realLookup_(FENNRAKE_SERVICE_ITEMS, 0));
        table_ = *realItems_;
        table_.itemName = &itemName;
        active = this;
    }
    ~ChangingItemNames() { active = nullptr; }
    ChangingItemNames(const ChangingItemNames&) = delete;
    ChangingItemNames& operator=(const ChangingItemNames&) = delete;

    // Activates a command as Layout does, with the interposing lookup.
    int32_t run(const sim::Module& module, const char* command, sim::Host& host) const {
        return runWithLookup(module, command, host, &lookupEntry);
    }

  private:
    static void* lookupEntry(const char* service, int32_t use) {
        if (service != nullptr && std::strcmp(service, FENNRAKE_SERVICE_ITEMS) == 0) {
            return &active->table_;
        }
        return active->realLookup_(service, use);
    }
    static const char* itemName(ItemId item) {
        ChangingItemNames& self = *active;
        const std::optional<std::string> answer =
            self.answer_(self.realItems_->itemName(item), self.calls_[item]++);
        if (!answer) {
            return nullptr;
        }
        return self.answers_.emplace_back(*answer).c_str();
    }

    static inline ChangingItemNames* active = nullptr;
    GlobalLookup realLookup_;
    const HostItems* realItems_ = nullptr;
    HostItems table_{};
    NameAnswer answer_;
    std::map<ItemId, int> calls_;
    std::deque<std::string> answers_;
};

std::string realOrEmpty(const char* real) {
    return real == nullptr ? std::string() : std::string(real);
}

// Every name 40 bytes longer at each call than at the one before.
std::optional<std::string> growsAtEachCall(const char* real, int call) {
    return realOrEmpty(real) + std::string(static_cast<size_t>(call) * 40, '+');
}

// Leg_L, selected last in the rig, one byte longer from the second call on: only the end of the
// dialog's name block is at stake.
std::optional<std::string> lastSelectedGrowsByOne(const char* real, int call) {
    const std::string name = realOrEmpty(real);
    return call > 0 && name == "Leg_L" ? name + "x" : name;
}

// Keys whose time is not a finite number, over the whole scene.
size_t nonFiniteKeyTimes(const sim::Scene& scene) {
    size_t count = 0;
    for (const sim::Item& item : scene.items()) {
        for (const sim::Channel& channel : item.channels) {
            for (const sim::KeyData& key : channel.envelope.keys()) {
                count += std::isfinite(key.time) ? 0 : 1;
            }
        }
    }
    return count;
}

void forEveryChannel(sim::Scene& scene, const std::function<void(sim::Channel&)>& change) {
    for (sim::Item& item : scene.items()) {
        for (sim::Channel& channel : item.channels) {
            change(channel);
        }
    }
}

void setEveryKeyValue(sim::Scene& scene, double value) {
    forEveryChannel(scene, [value](sim::Channel& channel) {
        std::vector<sim::KeyData> keys = channel.envelope.keys();
        for (sim::KeyData& key : keys) {
            key.value = value;
            key.params = {value, value, value, value};
        }
        channel.envelope.setKeys(keys);
    });
}

void addKeysAtTime(sim::Scene& scene, double time) {
    forEveryChannel(scene, [time](sim::Channel& channel) {
        sim::KeyData key;
        key.time = time;
        key.value = 1.0;
        channel.envelope.addKey(key);
    });
}

std::vector<HostileCase> hostileCases() {
    const std::string megabyte(1 << 20, 'x');
    const std::string longText(10000, '7');
    std::vector<HostileCase> cases = {
        {"NullItemNames",
         [](sim::Scene& s) {
             for (sim::Item& item : s.items())
                 item.nullName = true;
         }},
        {"NullNamesAndAltNames",
         [](sim::Scene& s) {
             for (sim::Item& item : s.items()) {
                 item.nullName = true;
                 item.nameSelector = 0;  // asks for the alternate name, which is absent
             }
         }},
        {"ChannelGroupsEndEarly",
         [](sim::Scene& s) {
             int length = 0;
             for (sim::Item& item : s.items())
                 item.groupLength = (length += 2) % 9;
             s.items().front().groupLength = -1;  // the first item has all nine
         }},
        {"EmptyChannelGroups",
         [](sim::Scene& s) {
             for (sim::Item& item : s.items())
                 item.groupLength = 0;
         }},
        {"NullEnvelopes",
         [](sim::Scene& s) { forEveryChannel(s, [](sim::Channel& c) { c.nullEnvelope = true; }); }},
        {"SomeNullEnvelopes",
         [](sim::Scene& s) {
             for (sim::Item& item : s.items())
                 for (int slot : {sim::Y, sim::H})
                     item.channels[slot].nullEnvelope = true;
         }},
        {"NaNValues", [](sim::Scene& s) { setEveryKeyValue(s, kNaN); }},
        {"InfiniteValues", [](sim::Scene& s) { setEveryKeyValue(s, kInf); }},
        {"NegativeInfiniteValues", [](sim::Scene& s) { setEveryKeyValue(s, -kInf); }},
        {"InfiniteKeyTimes",
         [](sim::Scene& s) {
             addKeysAtTime(s, kInf);
             addKeysAtTime(s, -kInf);
         }},
        {"NaNKeyTimes",
         [](sim::Scene& s) { forEveryChannel(s, [](sim::Channel& c) { c.nanKeyTimes = true; }); }},
        {"NaNAndInfiniteLimits",
         [](sim::Scene& s) {
             for (sim::Item& item : s.items())
                 for (auto& triple : item.limits)
                     for (sim::AxisLimit& limit : triple)
                         limit = {true, kNaN, kInf};
         }},
        {"NaNBoneInitialVectors",
         [](sim::Scene& s) {
             sim::Item& bone = s.addBone(s.items().front().id, "Bone_L");
             bone.initialPosition = {kNaN, kInf, -kInf};
             bone.initialRotation = {kNaN, kInf, -kInf};
             s.selection.insert(s.selection.begin(), bone.id);
         }},
        {"FrameRateZero", [](sim::Scene& s) { s.frameRate = 0.0; }},
        {"FrameRateNaN", [](sim::Scene& s) { s.frameRate = kNaN; }},
        {"FrameRateInfinite", [](sim::Scene& s) { s.frameRate = kInf; }},
        {"FrameRateNegative", [](sim::Scene& s) { s.frameRate = -24.0; }},
        {"CurrentTimeNaN", [](sim::Scene& s) { s.currentTime = kNaN; }},
        {"CurrentTimeInfinite", [](sim::Scene& s) { s.currentTime = kInf; }},
        {"MegabyteNames",
         [megabyte](sim::Scene& s) {
             int n = 0;
             for (sim::Item& item : s.items()) {
                 // Two mirror pairs: ..0_L and ..0_R, ..1_L and ..1_R.
                 item.name = megabyte + std::to_string(n / 2) + (n % 2 == 0 ? "_L" : "_R");
                 ++n;
             }
         }},
        {"HundredThousandSelected",
         [](sim::Scene& s) {
             // 100,000 entries: 2,000 more objects, each selected many times over (a host may
             // list an item twice; distinct items would only cost the test memory).
             std::vector<ItemId> many;
             for (int i = 0; i < 2000; ++i) {
                 many.push_back(s.addObject("Many_" + std::to_string(i) + "_L").id);
             }
             while (s.selection.size() < 100000) {
                 s.selection.push_back(many[s.selection.size() % many.size()]);
             }
         }},
        {"BuildZero", [](sim::Scene& s) { s.build = 0; }},
        {"Build4095", [](sim::Scene& s) { s.build = 4095; }},
        {"DesktopTiny",
         [](sim::Scene& s) {
             s.desktopWidth = 0;
             s.desktopHeight = -5;
         }},
        {"FieldTextsOf10000Characters",
         [](sim::Scene&) {},
         {DialogStep::type("Frame", longText), DialogStep::type("-", "-" + longText),
          DialogStep::type("Shift", longText), DialogStep::type("T", longText),
          DialogStep::type("C", "-" + longText), DialogStep::type("B", "0." + longText)}},
        {"FieldTextsWithoutDigits",
         [](sim::Scene&) {},
         {DialogStep::type("Frame", "abc"), DialogStep::type("-", ""),
          DialogStep::type("Shift", "--"), DialogStep::type("T", "nan"),
          DialogStep::type("C", "inf"), DialogStep::type("B", "1e999")}},
        // itemName answers that differ between the dialog's measuring of the names and its
        // copying of them (and between later lookups by name).
        {"EveryItemNameGrowsAtEachCall", [](sim::Scene&) {}, {}, growsAtEachCall},
        {"LastSelectedNameGrowsByOneByte", [](sim::Scene&) {}, {}, lastSelectedGrowsByOne},
        {"EveryItemNameShrinksAfterTheFirstCall",
         [](sim::Scene&) {},
         {},
         [](const char* real, int call) {
             const std::string name = realOrEmpty(real);
             return call == 0 ? name + std::string(1000, '-') : name.substr(0, name.size() / 2);
         }},
        {"ItemNamesNullOnlyAtTheFirstCall",
         [](sim::Scene&) {},
         {},
         [](const char* real, int call) -> std::optional<std::string> {
             if (call == 0) {
                 return std::nullopt;
             }
             return realOrEmpty(real);
         }},
        {"ItemNamesNullAfterTheFirstCall",
         [](sim::Scene&) {},
         {},
         [](const char* real, int call) -> std::optional<std::string> {
             if (call > 0) {
                 return std::nullopt;
             }
             return realOrEmpty(real);
         }},
        {"ItemNamesFlickerLongNullEmpty",
         [](sim::Scene&) {},
         {},
         [](const char* real, int call) -> std::optional<std::string> {
             switch (call % 3) {
                 case 0:
                     return std::string(4096, '#') + realOrEmpty(real);
                 case 1:
                     return std::nullopt;
                 default:
                     return std::string();
             }
         }},
    };
    return cases;
}

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileHost : public ::testing::TestWithParam<HostileCase> {};

// One run of a command (and, for the keying command, of mode `mode` through the dialog).
void runAndCheck(sim::Module& module, const HostileCase& c, const char* command, int mode) {
    SCOPED_TRACE(std::string(command) + (mode >= 0 ? " mode " + std::to_string(mode) : ""));
    sim::Scene scene;
    buildRig(scene);
    c.mutate(scene);
    sim::Host host(scene);
    sim::PanelHost panels(host);
    std::optional<ChangingItemNames> names;
    if (c.itemNames) {
        names.emplace(host, c.itemNames);
    }
    if (mode >= 0) {
        std::vector<DialogStep> steps = c.dialogSteps;
        for (const DialogStep& step : confirmModeSteps(mode)) {
            steps.push_back(step);
        }
        panels.setSteps(steps);
    }
    const int32_t dynamicUpdate = scene.dynamicUpdate;
    const size_t nonFinite = nonFiniteKeyTimes(scene);

    EXPECT_EQ(names ? names->run(module, command, host) : module.run(command, host), 0);
    EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    if (mode >= 0) {
        // The item popup lists one entry per selected item, whatever the names did.
        ASSERT_TRUE(panels.lastPanel().has_value());
        const sim::ControlState* itemPopup = panels.lastPanel()->popup("item");
        ASSERT_NE(itemPopup, nullptr);
        EXPECT_EQ(itemPopup->items.size(), scene.selection.size());
    }
    EXPECT_EQ(panels.livePanels(), 0);
    EXPECT_EQ(panels.liveMenus(), 0);
    EXPECT_EQ(panels.liveControls(), 0);
    EXPECT_EQ(scene.dynamicUpdate, dynamicUpdate);
    EXPECT_EQ(nonFiniteKeyTimes(scene), nonFinite) << "a key was put at a time that is no number";
    // Every text sent is one Layout knows and can carry out (no "nan" or "inf" in a number).
    for (const sim::CommandEntry& entry : host.commands()) {
        EXPECT_TRUE(entry.accepted) << "refused: " << entry.text.substr(0, 80);
    }
}

TEST_P(HostileHost, EveryCommandEndsCleanly) {
    sim::Module& module = loadedModule(sim::defaultModulePath());
    const HostileCase& c = GetParam();
    if (c.dialogSteps.empty()) {
        for (size_t i = 1; i < std::size(kCommandNames); ++i) {
            runAndCheck(module, c, kCommandNames[i], -1);
        }
    }
    for (int mode = 0; mode < 12; ++mode) {
        runAndCheck(module, c, "Tallimorph", mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileHost, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

// What the item popup shows when names grow between the dialog's measuring and its copying:
// each name is cut to the room its block has left, later names before earlier ones get none,
// and every entry (and the block) stays terminated inside it. The rig's names are 5 bytes
// each, so the block holds 4 x 5 + 4 + 1 = 25 bytes.
TEST(HostileHostNames, GrownNamesAreCutToTheMeasuredBlock) {
    struct Row {
        const char* name;
        NameAnswer answer;
        std::vector<std::string> shown;
    };
    const std::vector<Row> rows = {
        {"last grows by one", lastSelectedGrowsByOne, {"Arm_L", "Leg_R", "Arm_R", "Leg_L"}},
        {"every name grows by 40", growsAtEachCall, {"Arm_L" + std::string(15, '+'), "", "", ""}},
        {"first shrinks, second grows",
         [](const char* real, int call) {
             const std::string name = realOrEmpty(real);
             if (call == 0) {
                 return name;
             }
             return name == "Arm_L" ? std::string("A") : name + "12345";
         },
         {"A", "Leg_R12345", "Arm_R1234", ""}},
    };
    sim::Module& module = loadedModule(sim::defaultModulePath());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::Scene scene;
        buildRig(scene);
        sim::Host host(scene);
        sim::PanelHost panels(host);
        ChangingItemNames names(host, row.answer);
        EXPECT_EQ(names.run(module, "Tallimorph", host), 0);
        ASSERT_TRUE(panels.lastPanel().has_value());
        const sim::ControlState* itemPopup = panels.lastPanel()->popup("item");
        ASSERT_NE(itemPopup, nullptr);
        EXPECT_EQ(itemPopup->items, row.shown);
    }
}

}  // namespace
}  // namespace reliability
