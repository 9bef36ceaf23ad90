// The seven reset commands end to end: the built module loaded from disk and driven through
// the substitute host. What is checked: the keys the host holds afterwards and the commands
// it received, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "sim/host.h"
#include "sim/scene.h"
#include "tests/loaded_module_suite.h"

namespace {

// Exactly representable in binary, so helpers may compare key times with ==, and different from 0,
// so a key written by a reset cannot be confused with the keys the tests place at time 0.
constexpr double kNow = 1.5;

// Comparing bit patterns tells 0.0 from -0.0 and shows a difference in the last place, which a
// comparison of doubles with a tolerance would hide.
uint64_t bitsOf(double value) {
    return std::bit_cast<uint64_t>(value);
}

// A key with every attribute set away from the defaults, so that a reset that touches more
// than the value is seen.
sim::KeyData shapedKey(double time, double value) {
    sim::KeyData key;
    key.time = time;
    key.value = value;
    key.shape = 5;
    key.tension = 0.25;
    key.continuity = -0.5;
    key.bias = 0.75;
    key.params = {0.1, 0.2, 0.3, 0.4};
    return key;
}

// Leaves shape, tension and the other attributes at the KeyData defaults. withValueAt uses it for
// a key the module has to create, so the tests also pin down that a created key has default
// attributes.
sim::KeyData plainKey(double time, double value) {
    sim::KeyData key;
    key.time = time;
    key.value = value;
    return key;
}

using Keys = std::vector<std::vector<sim::KeyData>>;  // by slot

// The outer index is the slot and the outer size follows channelCount(), so comparing two results
// covers the channels a command must not touch as well as those it edits.
Keys keysOf(const sim::Item& item) {
    Keys keys;
    for (size_t s = 0; s < item.channelCount(); ++s) {
        keys.push_back(item.envelope(static_cast<int>(s)).keys());
    }
    return keys;
}

// `after` equals `before` with a key of `value` at `time` in slot s: the existing key there
// with only its value changed, or a new key with default attributes.
std::vector<sim::KeyData> withValueAt(std::vector<sim::KeyData> before, double time, double value) {
    // `before` is a copy, so the caller's snapshot stays usable for other slots. With time 1.5 and
    // value 0, keys {0: 10, 1.5: 20} become {0: 10, 1.5: 0} with the second key's shape kept,
    // while {0: 11} gains a plain key at 1.5.
    for (sim::KeyData& key : before) {
        if (key.time == time) {
            key.value = value;
            return before;
        }
    }
    before.push_back(plainKey(time, value));
    // Key lists are compared element by element, so the added key has to stand at its place in
    // time order.
    std::sort(before.begin(), before.end(),
              [](const sim::KeyData& a, const sim::KeyData& b) { return a.time < b.time; });
    return before;
}

// Drives the module from LoadedModuleSuite against one scene and host per test. Tests that loop
// over a table of cases build a local scene and host instead, so that keys, settings and logged
// commands of one case cannot leak into the next.
class ResetCommandsTest : public LoadedModuleSuite {
  protected:
    ResetCommandsTest() : host(scene) {
        scene.currentTime = kNow;
        // Neither 0 nor 1: a pause shows, and a restore that sent a fixed 1 would be noticed.
        scene.dynamicUpdate = 2;
    }

    // Covers the fixture's host alone; a test with a local host has to check that host's
    // violations itself. The message is evaluated on failure only, so front() is not called on an
    // empty list.
    void TearDown() override {
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    }

    // Several runs in one test act on the same scene: keys written by an earlier command are still
    // there for the next, and the host's command log is cleared by hand where that matters.
    int32_t run(const std::string& command) { return module_->run(command, host); }

    // Every channel keyed at time 0 with 10 + slot; the even slots also keyed now.
    static void keyEveryChannel(sim::Item& item) {
        for (size_t s = 0; s < item.channelCount(); ++s) {
            const int slot = static_cast<int>(s);
            item.envelope(slot).addKey(shapedKey(0.0, 10.0 + slot));
            // Gives both situations a reset can meet: slot 0 holds a key at 1.5 whose value must
            // change in place, slot 1 has none there and must get a new one.
            if (slot % 2 == 0) {
                item.envelope(slot).addKey(shapedKey(kNow, 20.0 + slot));
            }
        }
    }

    // Must stay declared before `host`: members are constructed in declaration order, and the host
    // is built from the scene.
    sim::Scene scene;
    sim::Host host;
};

// `slots` lists the channels that must end up with `value` at the current time; the slots left out
// must keep their keys exactly.
struct NeutralCase {
    const char* command;
    std::vector<int> slots;
    double value;
};

TEST_F(ResetCommandsTest, NeutralResetsKeyTheirChannelsNow) {
    // The slots run X, Y, Z, H, P, B and then the three scales. The (HB) command therefore leaves
    // slot 4, the pitch, out, and scale is the one group whose neutral value is 1 instead of 0.
    const NeutralCase cases[] = {
        {"Reset_Position", {0, 1, 2}, 0.0},
        {"Reset_Rotation", {3, 4, 5}, 0.0},
        {"Reset_Scalling", {6, 7, 8}, 1.0},
        {"Reset_Rotate(HB)", {3, 5}, 0.0},
    };
    for (const NeutralCase& c : cases) {
        sim::Scene local;
        local.currentTime = kNow;
        local.dynamicUpdate = 2;
        sim::Host localHost(local);
        sim::Item& item = local.addObject("Body");
        keyEveryChannel(item);
        const Keys before = keysOf(item);
        local.select({"Body"});

        EXPECT_EQ(module_->run(c.command, localHost), 0) << c.command;
        // Starting from the full snapshot makes the later comparison strict: an edit to an
        // unlisted slot, a lost key at time 0 or a changed shape all fail it.
        Keys expected = before;
        for (int s : c.slots) {
            expected[static_cast<size_t>(s)] =
                withValueAt(before[static_cast<size_t>(s)], kNow, c.value);
        }
        EXPECT_EQ(keysOf(item), expected) << c.command;
        // One item: dynamic update is never touched.
        EXPECT_EQ(localHost.commandTexts(), std::vector<std::string>{"Refresh"}) << c.command;
        EXPECT_EQ(local.dynamicUpdate, 2);
        EXPECT_TRUE(localHost.violations().empty()) << c.command;
    }
}

// Sees each command the module sends together with how many channels already hold a key at
// the run's time, then passes it on to the host.
struct CommandSpy {
    // `record` carries a pointer back to this object, so a spy must stay where it was built: a
    // copy's record would still report to the original.
    CommandRecord record{};
    sim::Host* host = nullptr;
    std::vector<std::pair<std::string, int>> log;

    explicit CommandSpy(sim::Host& h) : host(&h) {
        record.hostData = this;
        record.runCommand = &CommandSpy::receive;
    }

    static int32_t receive(void* data, const char* text) {
        auto* spy = static_cast<CommandSpy*>(data);
        // Counted before the command is passed on, so the number describes the scene at the moment
        // of sending, not after the host has reacted.
        int keyed = 0;
        for (const sim::Item& item : spy->host->scene().items()) {
            for (size_t s = 0; s < item.channelCount(); ++s) {
                keyed += item.envelope(static_cast<int>(s)).keyAt(kNow) != nullptr ? 1 : 0;
            }
        }
        spy->log.emplace_back(text, keyed);
        // The host's own record has to be used with its own hostData; the `data` received here is
        // the spy and would mean nothing to the host.
        CommandRecord* real = spy->host->commandRecord();
        return real->runCommand(real->hostData, text);
    }
};

TEST_F(ResetCommandsTest, SeveralItemsPauseDynamicUpdateAroundTheEdits) {
    // The objects get no keys here, so every key counted at kNow was made by the run: two items
    // with three position channels give the 6 expected below.
    scene.addObject("A");
    scene.addObject("B");
    scene.select({"A", "B"});
    CommandSpy spy(host);
    // The server record is activated directly, because the spy's command record must go in place
    // of the host's. That bypasses module_->run, so the host is made current here.
    host.makeCurrent();
    const ServerRecord* server = module_->server("Reset_Position");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->activate(0, host.globalLookup(), &spy.record, nullptr), 0);
    // Nothing is keyed before dynamic update is off; all six channels before it is restored.
    const std::vector<std::pair<std::string, int>> expected = {
        {"DynamicUpdate 0", 0}, {"DynamicUpdate 2", 6}, {"Refresh", 6}};
    EXPECT_EQ(spy.log, expected);
    EXPECT_EQ(scene.dynamicUpdate, 2);
}

// `items` objects are created and all selected; `expected` is the full command list in order, so a
// surplus command fails as well.
struct UpdateCase {
    int items;
    int32_t dynamicUpdate;
    std::vector<std::string> expected;
};

TEST_F(ResetCommandsTest, DynamicUpdateIsPausedOnlyForSeveralItemsWithItOn) {
    // The pause needs both more than one item and a nonzero setting. The row with setting 1 shows
    // that the restore sends the saved value; the last two rows each lack one condition and leave
    // Refresh alone.
    const UpdateCase cases[] = {
        {2, 2, {"DynamicUpdate 0", "DynamicUpdate 2", "Refresh"}},
        {3, 1, {"DynamicUpdate 0", "DynamicUpdate 1", "Refresh"}},
        {2, 0, {"Refresh"}},
        {1, 2, {"Refresh"}},
    };
    // One neutral and one initial-value command, so that both kinds of reset are held to the same
    // framing.
    for (const char* command : {"Reset_Rotation", "Reset_Init_Rot"}) {
        for (const UpdateCase& c : cases) {
            sim::Scene local;
            local.dynamicUpdate = c.dynamicUpdate;
            sim::Host localHost(local);
            std::vector<std::string> names;
            for (int i = 0; i < c.items; ++i) {
                names.push_back("I" + std::to_string(i));
                local.addObject(names.back());
            }
            local.select(names);
            EXPECT_EQ(module_->run(command, localHost), 0);
            EXPECT_EQ(localHost.commandTexts(), c.expected)
                << command << " " << c.items << " items, setting " << c.dynamicUpdate;
            EXPECT_EQ(local.dynamicUpdate, c.dynamicUpdate);
            EXPECT_TRUE(localHost.violations().empty());
        }
    }
}

// The result is 2 when a service cannot be had and 0 when the selection gives nothing to do. In
// both cases no command, not even Refresh, may be sent.
struct RefusalCase {
    const char* command;
    const char* missingService;  // null: all present
    std::vector<std::string> selection;
    int32_t expectedResult;
};

TEST_F(ResetCommandsTest, SendsAndChangesNothingWhenItCannotRun) {
    const std::vector<std::string> all = {"Obj", "Cam", "Bone"};
    std::vector<RefusalCase> cases;
    for (const char* command :
         {"Reset_Position", "Reset_Rotation", "Reset_Scalling", "Reset_Rotate(HB)"}) {
        // The bone service is not in this list because the neutral resets must run without it,
        // which NeutralResetsDoNotNeedTheBoneService checks.
        for (const char* service : {FENNRAKE_SERVICE_ENVELOPES, FENNRAKE_SERVICE_CHANNELS,
                                    FENNRAKE_SERVICE_ITEMS, FENNRAKE_SERVICE_INTERFACE}) {
            // The selection is filled on purpose: with an empty one the run would have nothing to
            // do anyway, and the missing service would not be what is tested.
            cases.push_back({command, service, all, 2});
        }
        cases.push_back({command, nullptr, {}, 0});
    }
    for (const char* command : {"Reset_Init_Pos", "Reset_Init_Rot", "Reset_Init_Scl"}) {
        for (const char* service :
             {FENNRAKE_SERVICE_BONES, FENNRAKE_SERVICE_ENVELOPES, FENNRAKE_SERVICE_CHANNELS,
              FENNRAKE_SERVICE_ITEMS, FENNRAKE_SERVICE_INTERFACE}) {
            // The bone service is required here although the selected item is not a bone: the
            // refusal does not depend on what is selected.
            cases.push_back({command, service, {"Obj"}, 2});
        }
        cases.push_back({command, nullptr, {}, 0});
    }
    // A scale reset whose first item has no scale channels refuses the whole selection.
    cases.push_back({"Reset_Scalling", nullptr, {"Cam", "Obj", "Bone"}, 0});
    // "Obj" does have scale channels, yet it must stay unkeyed too, since the first item decides
    // for the whole selection.
    cases.push_back({"Reset_Init_Scl", nullptr, {"Cam", "Obj"}, 0});

    for (const RefusalCase& c : cases) {
        sim::Scene local;
        local.currentTime = kNow;
        sim::Host localHost(local);
        const ItemId owner = local.addObject("Obj").id;
        local.addNoScaleItem("Cam");
        local.addBone(owner, "Bone");
        // All three items are keyed and compared whatever the case selects, so an edit to an
        // unselected item is caught as well.
        for (sim::Item& item : local.items()) {
            keyEveryChannel(item);
        }
        std::vector<Keys> before;
        for (const sim::Item& item : local.items()) {
            before.push_back(keysOf(item));
        }
        local.select(c.selection);
        if (c.missingService != nullptr) {
            localHost.setMissing(c.missingService);
        }
        const std::string what =
            std::string(c.command) + " " + (c.missingService ? c.missingService : "");
        EXPECT_EQ(module_->run(c.command, localHost), c.expectedResult) << what;
        EXPECT_TRUE(localHost.commandTexts().empty()) << what;
        // `before` was filled in the order of local.items(), so a running index pairs each item
        // with its own snapshot.
        size_t i = 0;
        for (const sim::Item& item : local.items()) {
            EXPECT_EQ(keysOf(item), before[i++]) << what;
        }
        EXPECT_TRUE(localHost.violations().empty()) << what;
    }
}

TEST_F(ResetCommandsTest, NeutralResetsDoNotNeedTheBoneService) {
    scene.addObject("Obj");
    scene.select({"Obj"});
    host.setMissing(FENNRAKE_SERVICE_BONES);
    EXPECT_EQ(run("Reset_Position"), 0);
    EXPECT_NE(scene.byName("Obj").envelope(sim::X).keyAt(kNow), nullptr);
}

// The counterpart of the refusal with "Cam" in front: here the first item has scale channels, so
// the command runs and must skip the camera without stopping before "Last".
TEST_F(ResetCommandsTest, ItemsWithoutScaleChannelsFurtherDownArePassedOver) {
    sim::Item& object = scene.addObject("Obj");
    sim::Item& camera = scene.addNoScaleItem("Cam");
    sim::Item& last = scene.addObject("Last");
    for (sim::Item* item : {&object, &last}) {
        for (int s : {sim::SX, sim::SY, sim::SZ}) {
            item->envelope(s).addKey(plainKey(0.0, 2.0));
        }
    }
    keyEveryChannel(camera);
    const Keys cameraBefore = keysOf(camera);
    scene.select({"Obj", "Cam", "Last"});
    // Both commands run on the same scene. The first writes 1 at 1.5, the second must replace that
    // with 2, read from the key at time 0, so its result cannot be left over from the first.
    for (const char* command : {"Reset_Scalling", "Reset_Init_Scl"}) {
        EXPECT_EQ(run(command), 0) << command;
        EXPECT_EQ(keysOf(camera), cameraBefore) << command;
        for (int s : {sim::SX, sim::SY, sim::SZ}) {
            for (const sim::Item* item : {&object, &last}) {
                const auto* key = item->envelope(s).keyAt(kNow);
                // ASSERT rather than EXPECT, because the key is read right after and must not be
                // null.
                ASSERT_NE(key, nullptr) << command << " " << item->name << " slot " << s;
                // A neutral scale is 1; the initial one is the value at time 0.
                EXPECT_EQ(sim::Envelope::data(key).value,
                          std::string(command) == "Reset_Scalling" ? 1.0 : 2.0);
            }
        }
    }
}

TEST_F(ResetCommandsTest, ChannelsTheHostDoesNotGiveAreLeftAlone) {
    sim::Item& shortGroup = scene.addObject("Short");
    shortGroup.groupLength = 4;  // X, Y, Z, H only
    sim::Item& noEnvelope = scene.addObject("NoEnvelope");
    // The gap lies between H and B on purpose: B must still be keyed, so a channel without an
    // envelope is skipped on its own and does not end the walk over the axes.
    noEnvelope.channels[sim::P].nullEnvelope = true;
    sim::Item& whole = scene.addObject("Whole");
    scene.select({"Short", "NoEnvelope", "Whole"});
    for (const char* command : {"Reset_Rotation", "Reset_Init_Rot"}) {
        EXPECT_EQ(run(command), 0) << command;
        const struct {
            const sim::Item* item;
            int slot;
            bool keyed;
        } expectations[] = {
            {&shortGroup, sim::H, true}, {&shortGroup, sim::P, false}, {&shortGroup, sim::B, false},
            {&noEnvelope, sim::H, true}, {&noEnvelope, sim::P, false}, {&noEnvelope, sim::B, true},
            {&whole, sim::H, true},      {&whole, sim::P, true},       {&whole, sim::B, true},
        };
        for (const auto& e : expectations) {
            EXPECT_EQ(e.item->envelope(e.slot).keyAt(kNow) != nullptr, e.keyed)
                << command << " " << e.item->name << " slot " << e.slot;
        }
    }
}

TEST_F(ResetCommandsTest, InitialValuesComeFromTheEnvelopesAtTimeZero) {
    // Moved away from kNow so that keys can lie before, at and after time 0 and still precede or
    // meet the current time.
    scene.currentTime = 3.0;
    sim::Item& item = scene.addObject("Obj");
    item.envelope(sim::X).addKey(shapedKey(0.0, 2.0));
    item.envelope(sim::X).addKey(shapedKey(3.0, 5.0));
    item.envelope(sim::Y).addKey(plainKey(1.0, 3.0));  // no key at 0: the held first value
    item.envelope(sim::Y).addKey(plainKey(2.0, 4.0));
    item.envelope(sim::H).addKey(shapedKey(-1.0, 0.5));  // keys around 0: interpolated
    item.envelope(sim::H).addKey(shapedKey(1.0, 1.5));
    item.envelope(sim::SX).addKey(plainKey(0.0, 2.5));
    const Keys before = keysOf(item);
    // Read before the commands run, as Reset_Init_Rot adds a key at 3.0 to this same envelope. The
    // simulator's own evaluation serves as the reference for the interpolated value.
    const double valueH = item.envelope(sim::H).evaluate(0.0);
    scene.select({"Obj"});

    EXPECT_EQ(run("Reset_Init_Pos"), 0);
    EXPECT_EQ(run("Reset_Init_Rot"), 0);
    EXPECT_EQ(run("Reset_Init_Scl"), 0);
    Keys expected = before;
    // X already has a key at 3.0, so its value goes from 5 to 2 and its shape stays; Y gets a new
    // plain key with 3, the value its first key at 1.0 holds back to time 0.
    expected[sim::X] = withValueAt(before[sim::X], 3.0, 2.0);
    expected[sim::Y] = withValueAt(before[sim::Y], 3.0, 3.0);
    expected[sim::Z] = withValueAt(before[sim::Z], 3.0, 0.0);
    expected[sim::H] = withValueAt(before[sim::H], 3.0, valueH);
    expected[sim::P] = withValueAt(before[sim::P], 3.0, 0.0);
    expected[sim::B] = withValueAt(before[sim::B], 3.0, 0.0);
    expected[sim::SX] = withValueAt(before[sim::SX], 3.0, 2.5);
    // An envelope without keys evaluates to 0, so an unkeyed scale channel gets 0 here, not the
    // neutral 1 that Reset_Scalling writes.
    expected[sim::SY] = withValueAt(before[sim::SY], 3.0, 0.0);
    expected[sim::SZ] = withValueAt(before[sim::SZ], 3.0, 0.0);
    EXPECT_EQ(keysOf(item), expected);
}

TEST_F(ResetCommandsTest, AtTimeZeroTheKeysThereKeepTheirOwnValues) {
    // The time read from and the time written to coincide, so each reset writes a key's own value
    // back to it. The keys at 1.5 on the even slots must survive untouched too.
    scene.currentTime = 0.0;
    sim::Item& item = scene.addObject("Obj");
    keyEveryChannel(item);
    const Keys before = keysOf(item);
    scene.select({"Obj"});
    for (const char* command : {"Reset_Init_Pos", "Reset_Init_Rot", "Reset_Init_Scl"}) {
        EXPECT_EQ(run(command), 0) << command;
    }
    EXPECT_EQ(keysOf(item), before);
}

TEST_F(ResetCommandsTest, LockedAxesAreLeftAlone) {
    sim::Item& pitchLocked = scene.addObject("PitchLocked");
    // One bit per axis within the group: 2 is binary 010 and locks the second axis, pitch; 7 is
    // binary 111 and locks all three.
    pitchLocked.lockMasks[sim::Rotation] = 2;
    sim::Item& allLocked = scene.addObject("AllLocked");
    allLocked.lockMasks[sim::Rotation] = 7;
    allLocked.lockMasks[sim::Position] = 7;
    for (sim::Item* item : {&pitchLocked, &allLocked}) {
        for (int s = 0; s < 9; ++s) {
            item->envelope(s).addKey(plainKey(0.0, 0.5 + s));
        }
    }
    const Keys allLockedBefore = keysOf(allLocked);
    scene.select({"PitchLocked", "AllLocked"});
    EXPECT_EQ(run("Reset_Init_Rot"), 0);
    EXPECT_NE(pitchLocked.envelope(sim::H).keyAt(kNow), nullptr);
    EXPECT_EQ(pitchLocked.envelope(sim::P).keyAt(kNow), nullptr);
    EXPECT_NE(pitchLocked.envelope(sim::B).keyAt(kNow), nullptr);
    EXPECT_EQ(keysOf(allLocked), allLockedBefore);

    // Every item fully locked: no key changes, but the usual frame of commands.
    pitchLocked.lockMasks[sim::Position] = 7;
    const Keys pitchLockedBefore = keysOf(pitchLocked);
    // Drops the commands of the rotation run, so that the list compared below belongs to the
    // position run alone.
    host.clearLogs();
    EXPECT_EQ(run("Reset_Init_Pos"), 0);
    EXPECT_EQ(keysOf(allLocked), allLockedBefore);
    EXPECT_EQ(keysOf(pitchLocked), pitchLockedBefore);
    EXPECT_EQ(host.commandTexts(),
              (std::vector<std::string>{"DynamicUpdate 0", "DynamicUpdate 2", "Refresh"}));
    // The neutral resets do not look at locks.
    EXPECT_EQ(run("Reset_Rotation"), 0);
    EXPECT_NE(allLocked.envelope(sim::P).keyAt(kNow), nullptr);
}

// Adds a body and a bone whose rest vectors differ from their envelopes, so the value found at
// kNow tells which source a reset used. The two pointers are kept while more items are added,
// which relies on the scene not moving its items.
class BoneResetTest : public ResetCommandsTest {
  protected:
    BoneResetTest() {
        body = &scene.addObject("Body");
        bone = &scene.addBone(body->id, "Arm");
        bone->initialRotation = {1.0, std::numbers::pi / 2, 0.0};
        bone->initialPosition = {-1.0, 1e-17, 0.5};
        // The envelopes say something else at time 0, so it shows which source was used.
        for (sim::Item* item : {body, bone}) {
            for (int s = 0; s < 9; ++s) {
                // Gives H, P, B the values 6, 7, 8 and the scales 9, 10, 11 at time 0, none of
                // which occurs in the rest vectors above.
                item->envelope(s).addKey(plainKey(0.0, 3.0 + s));
            }
        }
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A missing key
    // has then already failed the test, and the -1.0 merely avoids reading through null.
    double valueNow(const sim::Item& item, int slot) {
        const auto* key = item.envelope(slot).keyAt(kNow);
        EXPECT_NE(key, nullptr) << item.name << " slot " << slot;
        return key != nullptr ? sim::Envelope::data(key).value : -1.0;
    }

    sim::Item* body = nullptr;
    sim::Item* bone = nullptr;
};

TEST_F(BoneResetTest, BonesTakeTheirRoundedInitialVectors) {
    scene.select({"Arm"});
    EXPECT_EQ(run("Reset_Init_Rot"), 0);
    // The expected value lies about 7.8e-8 above 1.0, so it is compared by bits: a loose tolerance
    // would also accept a rest vector copied without rounding.
    EXPECT_EQ(bitsOf(valueNow(*bone, sim::H)), 0x3FF0000015016CC9u);
    EXPECT_EQ(bitsOf(valueNow(*bone, sim::P)), 0x3FF921FB7802BA5Du);
    EXPECT_EQ(bitsOf(valueNow(*bone, sim::B)), bitsOf(0.0));

    EXPECT_EQ(run("Reset_Init_Pos"), 0);
    // Same fraction bits as for 1.0 above with the sign bit set: the rounding is symmetric around
    // zero. The 0.5 of Z differs in its exponent alone.
    EXPECT_EQ(bitsOf(valueNow(*bone, sim::X)), 0xBFF0000015016CC9u);
    EXPECT_EQ(bitsOf(valueNow(*bone, sim::Y)), bitsOf(1e-17));  // at most 2^-52: unchanged
    EXPECT_EQ(bitsOf(valueNow(*bone, sim::Z)), 0x3FE0000015016CC9u);

    // Scale has no rest vector: the envelopes' values at time 0.
    EXPECT_EQ(run("Reset_Init_Scl"), 0);
    for (int s : {sim::SX, sim::SY, sim::SZ}) {
        EXPECT_EQ(valueNow(*bone, s), 3.0 + s);
    }
}

TEST_F(BoneResetTest, BoneLocksAreHonoured) {
    // Locks pitch only. H and B must still get their rest values, which shows that the locks also
    // hold on the path that reads rest vectors, not just on the one that reads envelopes.
    bone->lockMasks[sim::Rotation] = 2;
    scene.select({"Arm"});
    EXPECT_EQ(run("Reset_Init_Rot"), 0);
    EXPECT_EQ(bitsOf(valueNow(*bone, sim::H)), 0x3FF0000015016CC9u);
    EXPECT_EQ(bone->envelope(sim::P).keyAt(kNow), nullptr);
    EXPECT_EQ(bitsOf(valueNow(*bone, sim::B)), bitsOf(0.0));
    bone->lockMasks[sim::Position] = 7;
    const auto positionBefore = bone->envelope(sim::X).keys();
    EXPECT_EQ(run("Reset_Init_Pos"), 0);
    EXPECT_EQ(bone->envelope(sim::X).keys(), positionBefore);
}

TEST_F(BoneResetTest, TheFirstItemChoosesThePath) {
    // An object first: every item, the bone included, takes its envelopes' values.
    scene.select({"Body", "Arm"});
    // With the object in front, the bone's H becomes 6 from its envelope; its rest rotation of 1.0
    // plays no part.
    EXPECT_EQ(run("Reset_Init_Rot"), 0);
    for (const sim::Item* item : {body, bone}) {
        for (int s : {sim::H, sim::P, sim::B}) {
            EXPECT_EQ(valueNow(*item, s), 3.0 + s) << item->name;
        }
    }
    // A bone first: bones take their rest rotation, and an item that is not a bone still
    // takes its envelopes' values.
    sim::Item& other = scene.addObject("Other");
    for (int s = 0; s < 9; ++s) {
        other.envelope(s).addKey(plainKey(0.0, 7.0 + s));
    }
    // The bone still has the keys of the first run at 1.5, so its H must change from 6 to the
    // rounded rest value, while "Other" gets 10, 11 and 12 from its envelopes.
    scene.select({"Arm", "Other"});
    EXPECT_EQ(run("Reset_Init_Rot"), 0);
    EXPECT_EQ(bitsOf(valueNow(*bone, sim::H)), 0x3FF0000015016CC9u);
    for (int s : {sim::H, sim::P, sim::B}) {
        EXPECT_EQ(valueNow(other, s), 7.0 + s);
    }
}

}  // namespace

// ---- Dynamic-update settings that are not a single digit ------------------------------------

// The saved setting comes back as its decimal text, so a setting outside 1 to 9 is restored
// as it was instead of being sent as a text Layout refuses.
TEST_F(ResetCommandsTest, DynamicUpdateOutsideOneToNineIsRestoredAsItWas) {
    for (const char* command : {"Reset_Position", "Reset_Init_Scl"}) {
        // Covers settings with several digits, negative ones, which count as switched on, and both
        // ends of int32_t. INT_MIN gives the longest text, 25 characters with the command name,
        // and its magnitude does not fit in an int32_t.
        for (const int32_t setting : {10, 255, -1, INT_MAX, INT_MIN}) {
            sim::Scene local;
            local.dynamicUpdate = setting;
            sim::Host localHost(local);
            local.addObject("A");
            local.addObject("B");
            local.select({"A", "B"});
            EXPECT_EQ(module_->run(command, localHost), 0);
            const std::vector<std::string> expected = {
                "DynamicUpdate 0", "DynamicUpdate " + std::to_string(setting), "Refresh"};
            EXPECT_EQ(localHost.commandTexts(), expected) << command << " " << setting;
            // The text alone does not show that the host took the command, so its own verdict on
            // each entry is checked too.
            for (const sim::CommandEntry& entry : localHost.commands()) {
                EXPECT_TRUE(entry.accepted) << entry.text;
            }
            EXPECT_EQ(local.dynamicUpdate, setting) << command;
        }
    }
}
