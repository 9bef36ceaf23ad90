// The mirror-pair lookup, called directly with the substitute host's tables: the name rules,
// where partners are sought, and the indexed lookup against the plain walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "limits/mirror.h"
#include "module/fault_seam.h"
#include "sim/host.h"
#include "sim/scene.h"

namespace {

using fennrake::findMirrorPartners;
using fennrake::findMirrorPartnersByWalk;

// The expected length is not stored, as it follows from the expected name.
struct StripCase {
    const char* name;
    const char* expected;
};

// A suffix is a space and parentheses at the very end, holding either nothing or digits without a
// leading zero. At least one character must remain before it, so " (2)" stays whole while "  (2)"
// becomes " ". Only one suffix goes per call: "Arm_L (2) (3)" becomes "Arm_L (2)".
TEST(StripCopySuffix, RemovesOnlyADuplicateSuffix) {
    const StripCase cases[] = {
        {"Arm_L (2)", "Arm_L"},
        {"Arm_L (12)", "Arm_L"},
        {"Arm_L ()", "Arm_L"},
        {"Arm_L (02)", "Arm_L (02)"},
        {"Arm_L (0)", "Arm_L (0)"},
        {"Arm_L(2)", "Arm_L(2)"},
        {"Arm_L (2a)", "Arm_L (2a)"},
        {"(123)", "(123)"},
        {"ab(1)", "ab(1)"},
        {"a (2)", "a"},
        {" (2)", " (2)"},
        {"  (2)", " "},
        {"x  (3)", "x "},
        {"Arm_L (2) (3)", "Arm_L (2)"},
        {"", ""},
        {"Arm_L", "Arm_L"},
        {"Arm_L (10)", "Arm_L"},
        {"Arm_L (2", "Arm_L (2"},
    };
    for (const StripCase& c : cases) {
        // Room for the name and its terminator is enough, as the result is never longer than the
        // input. The '#' filling keeps a missing terminator from going unnoticed.
        std::vector<char> out(std::strlen(c.name) + 1, '#');
        const int64_t length = fennrake::stripCopySuffix(c.name, out.data());
        EXPECT_EQ(length, static_cast<int64_t>(std::strlen(c.expected))) << c.name;
        EXPECT_STREQ(out.data(), c.expected) << c.name;
    }
    // A null name is reported as -1, distinct from the length 0 of an empty name, and the output
    // buffer is not written.
    char untouched[4] = "abc";
    EXPECT_EQ(fennrake::stripCopySuffix(nullptr, untouched), -1);
    EXPECT_STREQ(untouched, "abc");
}

// A result of 1 means the letter was exchanged; 0 means the name was left exactly as it was.
struct SwapCase {
    const char* name;
    int32_t naming;
    int32_t expectedResult;
    const char* expectedName;
};

// Naming 0 expects "_" before the letter, 1 expects "-" and 2 a space; values such as 3 and -1
// match nothing. The letter must be an upper-case L or R in last place. Nothing need precede the
// separator, so "_L" is swapped, but "L" alone is too short.
TEST(SwapSideLetter, SwapsAFinalSideLetterAfterTheSeparator) {
    const SwapCase cases[] = {
        {"Arm_L", 0, 1, "Arm_R"}, {"Arm_R", 0, 1, "Arm_L"}, {"Arm-L", 1, 1, "Arm-R"},
        {"Arm R", 2, 1, "Arm L"}, {"_L", 0, 1, "_R"},       {"Arm_L", 1, 0, "Arm_L"},
        {"Arm_L", 2, 0, "Arm_L"}, {"Arm-L", 0, 0, "Arm-L"}, {"ArmL", 0, 0, "ArmL"},
        {"Arm_l", 0, 0, "Arm_l"}, {"Arm_X", 0, 0, "Arm_X"}, {"L_Arm", 0, 0, "L_Arm"},
        {"L", 0, 0, "L"},         {"Arm_L", 3, 0, "Arm_L"}, {"Arm_L", -1, 0, "Arm_L"},
    };
    for (const SwapCase& c : cases) {
        // The swap happens in place, so it needs a writable copy. One letter replaces another,
        // which keeps the string's size valid.
        std::string buffer = c.name;
        EXPECT_EQ(fennrake::swapSideLetter(buffer.data(), buffer.size(), c.naming),
                  c.expectedResult)
            << c.name << " naming " << c.naming;
        EXPECT_EQ(buffer, c.expectedName) << c.name << " naming " << c.naming;
    }
}

using FindFunction = bool (*)(const HostItems*, const HostObjects*, const ItemId*, ItemId*, size_t,
                              int32_t);

class MirrorTest : public ::testing::Test {
  protected:
    MirrorTest() : host(scene) {}

    // The failure setting belongs to the module, not to the fixture, so it is cleared here even
    // when a test ended early on an ASSERT. The message with front() is only evaluated when the
    // check fails, hence never on an empty list.
    void TearDown() override {
        fennrakeSetAllocationFailure(0, 0);
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    }

    const HostItems* items() { return table<HostItems>(FENNRAKE_SERVICE_ITEMS); }
    const HostObjects* objects() { return table<HostObjects>(FENNRAKE_SERVICE_OBJECTS); }

    // T must be the table type that belongs to the service name, since the cast cannot check it.
    // Making the host current first matters when another host was used in between.
    template <typename T>
    const T* table(const char* name) {
        host.makeCurrent();
        return static_cast<const T*>(host.globalLookup()(name, 0));
    }

    // Runs one lookup on `input`; checks that both lookups agree and returns the partners.
    std::vector<ItemId> partnersOf(const std::vector<ItemId>& input, int32_t naming) {
        // Prefilled with an id no test expects, so an entry that neither lookup wrote still fails
        // the caller's comparison.
        std::vector<ItemId> indexed(input.size(), 0xDEADu);
        std::vector<ItemId> walked(input.size(), 0xDEADu);
        EXPECT_TRUE(findMirrorPartners(items(), objects(), input.data(), indexed.data(),
                                       input.size(), naming));
        EXPECT_TRUE(findMirrorPartnersByWalk(items(), objects(), input.data(), walked.data(),
                                             input.size(), naming));
        EXPECT_EQ(indexed, walked);
        return indexed;
    }

    // The first item in host order with this name, 0 for "".
    ItemId idOf(const std::string& name) {
        // 0 is also what the lookups write for an item without a partner, so case tables can use
        // "" for that.
        if (name.empty()) {
            return 0;
        }
        const sim::Item* item = scene.findByName(name);
        // EXPECT rather than ASSERT, because ASSERT can only return from a void function; the
        // fallback to 0 below then avoids using the null pointer.
        EXPECT_NE(item, nullptr) << name;
        return item != nullptr ? item->id : 0;
    }

    sim::Scene scene;
    sim::Host host;
};

struct PartnerCase {
    int32_t naming;
    const char* input;
    const char* partner;  // "" for none
};

// The input's copy suffix is removed before the side letter is swapped, but candidate names are
// compared as they are. "Arm_L (2)" therefore finds "Arm_R", while "Leg_L (2)" looks for "Leg_R"
// and finds nothing, as only "Leg_R (2)" exists. Among equal names the first in host order wins.
TEST_F(MirrorTest, FindsPartnersByTheNamingRules) {
    for (const char* name :
         {"Arm_L", "Arm_R", "Arm-L",     "Arm-R",     "ArmL",       "ArmR",       "Arm_l", "Arm_r",
          "Arm L", "Arm R", "Arm_L (2)", "Arm_R (2)", "Arm_L (02)", "Arm_R (02)", "_L",    "_R",
          "L",     "R",     "Hip_L",     "Leg_L (2)", "Leg_R (2)",  "Arm_R"}) {
        scene.addObject(name);  // the second "Arm_R" comes after the first in host order
    }
    const PartnerCase cases[] = {
        {0, "Arm_L", "Arm_R"},
        {0, "Arm_R", "Arm_L"},
        {0, "Arm-L", ""},
        {0, "ArmL", ""},
        {0, "Arm_l", ""},
        {2, "Arm L", "Arm R"},
        {2, "Arm_L", ""},
        {1, "Arm-L", "Arm-R"},
        {1, "Arm_L", ""},
        {0, "Arm_L (2)", "Arm_R"},
        {0, "Arm_R (2)", "Arm_L"},
        {0, "Arm_L (02)", ""},
        {0, "_L", "_R"},
        {0, "L", ""},
        {0, "R", ""},
        {0, "Hip_L", ""},
        {0, "Leg_L (2)", ""},
        {5, "Arm_L", ""},
    };
    // All cases of one convention go through one call, so that an entry without a partner
    // is seen not to disturb the others.
    for (int32_t naming : {0, 1, 2, 5}) {
        std::vector<ItemId> input;
        std::vector<ItemId> expected;
        for (const PartnerCase& c : cases) {
            if (c.naming == naming) {
                input.push_back(idOf(c.input));
                expected.push_back(idOf(c.partner));
            }
        }
        EXPECT_EQ(partnersOf(input, naming), expected) << "naming " << naming;
        // And each alone.
        for (size_t i = 0; i < input.size(); ++i) {
            // The first item of a call decides where partners are sought. All inputs here are
            // plain objects, so each must get the same answer alone as in the batch.
            EXPECT_EQ(partnersOf({input[i]}, naming), std::vector<ItemId>{expected[i]})
                << "naming " << naming << " entry " << i;
        }
    }
}

// The object that owns the first bone supplies the candidates for the whole call. With a Body bone
// first, Other's "Arm_L" gets Body's "Arm_R", and Other's "Leg_L" gets 0 because Body has no
// "Leg_R". The plain object "Arm_R" is never a candidate for bones.
TEST_F(MirrorTest, BonesAreSoughtAmongTheFirstBonesObjectOnly) {
    const ItemId body = scene.addObject("Body").id;
    const ItemId other = scene.addObject("Other").id;
    const ItemId bodyArmL = scene.addBone(body, "Arm_L").id;
    const ItemId bodyArmR = scene.addBone(body, "Arm_R").id;
    scene.addBone(body, "Leg_L");
    const ItemId otherArmL = scene.addBone(other, "Arm_L").id;
    const ItemId otherArmR = scene.addBone(other, "Arm_R").id;
    const ItemId otherLegL = scene.addBone(other, "Leg_L").id;
    scene.addBone(other, "Leg_R");
    scene.addObject("Arm_R");

    EXPECT_EQ(partnersOf({bodyArmL, otherArmL, otherLegL}, 0),
              (std::vector<ItemId>{bodyArmR, bodyArmR, 0}));
    // With a bone of Other in front the search moves there, so both right arms get Other's
    // "Arm_L".
    EXPECT_EQ(partnersOf({otherArmR, bodyArmR}, 0), (std::vector<ItemId>{otherArmL, otherArmL}));
}

TEST_F(MirrorTest, ObjectsWithSelectorZeroAreKnownByTheirAlternateNames) {
    // These references stay in use while more items are added, so the test depends on a scene that
    // does not move its items.
    sim::Item& a = scene.addObject("Arm_L");
    a.nameSelector = 0;
    a.altName = "Wing_L";
    sim::Item& c = scene.addObject("Foo");
    c.nameSelector = 0;
    c.altName = "Wing_R";
    const ItemId b = scene.addObject("Wing_R").id;
    sim::Item& d = scene.addObject("Tail_L");
    d.nameSelector = 0;
    d.altName = "Tail_L (2)";  // alternate names are used whole: no suffix removal
    scene.addObject("Tail_R");
    const ItemId finL = scene.addObject("Fin_L (2)").id;
    // Its plain name would match "Fin_L (2)", but with selector 0 only "zzz" counts. The match
    // falls to the later "Fin_X", whose alternate name is "Fin_R".
    sim::Item& hidden = scene.addObject("Fin_R");
    hidden.nameSelector = 0;
    hidden.altName = "zzz";
    sim::Item& fin = scene.addObject("Fin_X");
    fin.nameSelector = 0;
    fin.altName = "Fin_R";
    sim::Item& nameless = scene.addObject("Nose_L");
    nameless.nameSelector = 0;  // and no alternate name at all
    scene.addObject("Nose_R");
    const ItemId lampL = scene.addLight("Lamp_L").id;
    scene.addLight("Lamp_R");
    const ItemId lampR = scene.addObject("Lamp_R").id;

    // The first item shows as "Wing_L" and gets the earlier of two "Wing_R" candidates, the one
    // known by its alternate name. The light comes last in a call that starts with an object, so
    // it gets the object "Lamp_R" although a light of that name was added before it.
    EXPECT_EQ(partnersOf({a.id, b, d.id, finL, nameless.id, lampL}, 0),
              (std::vector<ItemId>{c.id, a.id, 0, fin.id, 0, lampR}));
}

// The object "Lamp_R" precedes the light of the same name in the scene, so a search that ignored
// the kind would return the wrong id.
TEST_F(MirrorTest, OtherKindsAreSoughtAmongTheirOwnKind) {
    const ItemId lampL = scene.addLight("Lamp_L").id;
    scene.addObject("Lamp_R");
    const ItemId lampR = scene.addLight("Lamp_R").id;
    const ItemId camL = scene.addNoScaleItem("Cam_L").id;
    const ItemId camR = scene.addNoScaleItem("Cam_R").id;
    EXPECT_EQ(partnersOf({lampL, lampR}, 0), (std::vector<ItemId>{lampR, lampL}));
    EXPECT_EQ(partnersOf({camR, camL}, 0), (std::vector<ItemId>{camL, camR}));
    // The first item decides: a camera's partner is sought among lights here.
    EXPECT_EQ(partnersOf({lampL, camL}, 0), (std::vector<ItemId>{lampR, 0}));
}

// Two decoys precede the real partner: one shares the first 5000 characters and differs only near
// the end, the other has the right ending after a shorter prefix. A comparison cut to a fixed
// length or looking only at the tail would pick one of them.
TEST_F(MirrorTest, NamesOfAnyLengthAreComparedWhole) {
    const std::string prefix(5000, 'x');
    const ItemId input = scene.addObject(prefix + "a_L").id;
    scene.addObject(prefix + "b_R");
    scene.addObject(prefix.substr(0, 4000) + "a_R");
    const ItemId partner = scene.addObject(prefix + "a_R").id;
    // For this input the first decoy is the true partner: removing " (7)" and swapping the side
    // gives the prefix followed by "b_R".
    const ItemId copy = scene.addObject(prefix + "b_L (7)").id;
    const ItemId copyPartner = idOf(prefix + "b_R");
    EXPECT_EQ(partnersOf({input, copy}, 0), (std::vector<ItemId>{partner, copyPartner}));
}

// A null name is harmless on both sides: as an input it yields 0, and as a candidate it is passed
// over, so "Leg_L" finds nothing. An empty input still counts as success.
TEST_F(MirrorTest, NullNamesAndEmptyInputsFindNothing) {
    sim::Item& silent = scene.addObject("Arm_L");
    silent.nullName = true;
    scene.addObject("Arm_R");
    sim::Item& silentPartner = scene.addObject("Leg_R");
    silentPartner.nullName = true;
    const ItemId leg = scene.addObject("Leg_L").id;
    EXPECT_EQ(partnersOf({silent.id, leg}, 0), (std::vector<ItemId>{0, 0}));
    EXPECT_TRUE(partnersOf({}, 0).empty());
}

TEST_F(MirrorTest, RunningOutOfMemoryClearsEveryEntry) {
    scene.addObject("Arm_L");
    scene.addObject("Arm_R");
    scene.addObject("Leg_L");
    scene.addObject("Leg_R");
    const std::vector<ItemId> input = {idOf("Arm_L"), idOf("Leg_R"), idOf("Arm_R")};
    std::vector<ItemId> output(input.size(), 0);

    // With no failure set, this run shows that the input has three real partners and measures how
    // many allocations the indexed lookup makes. The sweep below takes that count as its upper
    // limit.
    fennrakeSetAllocationFailure(0, 0);
    ASSERT_TRUE(
        findMirrorPartners(items(), objects(), input.data(), output.data(), input.size(), 0));
    ASSERT_EQ(output, (std::vector<ItemId>{idOf("Arm_R"), idOf("Leg_L"), idOf("Arm_L")}));
    const int64_t allocations = fennrakeAllocationCount();
    ASSERT_GT(allocations, 0);

    for (FindFunction find : {&findMirrorPartners, &findMirrorPartnersByWalk}) {
        // Each allocation in turn is made to fail. The limit was measured on the indexed lookup;
        // where the walk asks for fewer than k, no failure took place and nothing is checked.
        for (int64_t k = 1; k <= allocations; ++k) {
            fennrakeSetAllocationFailure(k, 0);
            // Prefilled with a nonzero id, so the zeros expected after a failure must have been
            // written by the lookup, also over partners it had already stored.
            std::vector<ItemId> failed(input.size(), 0xDEADu);
            const bool ok = find(items(), objects(), input.data(), failed.data(), input.size(), 0);
            if (fennrakeAllocationCount() >= k) {  // the k-th allocation was asked for and failed
                EXPECT_FALSE(ok) << "allocation " << k;
                EXPECT_EQ(failed, std::vector<ItemId>(input.size(), 0)) << "allocation " << k;
            }
        }
    }
}

// Random scenes: many duplicate names, copy suffixes, alternate names and mixed kinds. The
// indexed lookup must give exactly what the walk gives, asking each name once.
TEST_F(MirrorTest, IndexedLookupEqualsTheWalkOnRandomScenes) {
    // A fixed seed, so a failing round can be repeated with the same build.
    std::mt19937 random(20240611u);
    // A small name space, so that most names occur several times in a scene.
    const std::vector<std::string> stems = {"a", "b", ""};
    const std::vector<std::string> separators = {"_", "-", " "};
    // L and R are listed twice, so four names in five end in a letter that can be swapped; "l"
    // never can.
    const std::vector<std::string> sides = {"L", "R", "L", "R", "l"};
    // Half the names carry no suffix. Of the others, " (2)" and " ()" are removed from an input
    // name, while " (02)" stays and leaves it without a partner.
    const std::vector<std::string> suffixes = {"", "", "", " (2)", " (02)", " ()"};
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    // C++ does not fix the order in which the four picks draw from the generator, so the scenes
    // may differ between compilers.
    auto randomName = [&] { return pick(stems) + pick(separators) + pick(sides) + pick(suffixes); };

    size_t found = 0;
    for (int round = 0; round < 20; ++round) {
        sim::Scene local;
        sim::Host localHost(local);
        std::vector<ItemId> owners;
        for (int i = 0; i < 40; ++i) {
            sim::Item& object = local.addObject(randomName());
            // About one object in three goes by its alternate name. A quarter of the objects get
            // none, so some have selector 0 and no usable name.
            object.nameSelector = static_cast<int32_t>(random() % 3 == 0 ? 0 : 1);
            if (random() % 4 != 0) {
                object.altName = randomName();
            }
            object.nullName = random() % 20 == 0;
            owners.push_back(object.id);
        }
        for (int i = 0; i < 40; ++i) {
            // Bones go to the first three objects only. About 13 bones each, from a small set of
            // names, gives many duplicates under one owner.
            local.addBone(owners[random() % 3], randomName());
            local.addLight(randomName());
        }
        std::vector<ItemId> all;
        for (const sim::Item& item : local.items()) {
            all.push_back(item.id);
        }
        localHost.makeCurrent();
        const auto* items =
            static_cast<const HostItems*>(localHost.globalLookup()(FENNRAKE_SERVICE_ITEMS, 0));
        const auto* objects =
            static_cast<const HostObjects*>(localHost.globalLookup()(FENNRAKE_SERVICE_OBJECTS, 0));
        for (int32_t naming : {0, 1, 2}) {
            std::vector<ItemId> input;
            for (int i = 0; i < 30; ++i) {
                // Drawn with replacement from all kinds, so an input can repeat items and mix
                // objects, bones and lights; whichever comes first decides where the call
                // searches.
                input.push_back(all[random() % all.size()]);
            }
            // The two arrays start with different values, so an entry that both lookups failed to
            // write shows up as a difference.
            std::vector<ItemId> indexed(input.size(), 1);
            std::vector<ItemId> walked(input.size(), 2);
            // Read right before and after the indexed lookup, so the names the walk asks for are
            // not counted.
            const uint64_t namesBefore = localHost.calls.names;
            ASSERT_TRUE(findMirrorPartners(items, objects, input.data(), indexed.data(),
                                           input.size(), naming));
            const uint64_t namesAsked = localHost.calls.names - namesBefore;
            ASSERT_TRUE(findMirrorPartnersByWalk(items, objects, input.data(), walked.data(),
                                                 input.size(), naming));
            EXPECT_EQ(indexed, walked) << "round " << round << " naming " << naming;
            found += static_cast<size_t>(
                std::count_if(indexed.begin(), indexed.end(), [](ItemId id) { return id != 0; }));
            // One name per input item and at most one per candidate.
            EXPECT_LE(namesAsked, input.size() + all.size()) << "round " << round;
        }
        EXPECT_TRUE(localHost.violations().empty());
    }
    // The scenes are made so that many partners exist (and so duplicates matter).
    EXPECT_GT(found, 100u);
    // The host made current last was local to a round and no longer exists, so the fixture's own
    // host takes its place again.
    host.makeCurrent();
}

}  // namespace
