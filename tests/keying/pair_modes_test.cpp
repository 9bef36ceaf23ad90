// The pair modes run through runKeyingMode on the substitute host's scene.
#include "tests/keying/keying_fixture.h"

namespace keying_test {
namespace {

class PairModesTest : public KeyingFixture {
  protected:
    // Objects "I1" .. "In", selected in that order, each with an X key of ten times its number.
    void makeItems(int n) {
        KeyingFixture::makeItems(n);
        for (int i = 1; i <= n; ++i)
            item(i).envelope(sim::X).setKeys({key(0, 10.0 * i)});
    }
};

TEST_F(PairModesTest, CopyPairPairsFromTheEndOfTheSelection) {
    struct Case {
        int items;
        std::vector<double> expected;  // X value at frame 3 of I1 .. In; 0 = no key there
    };
    const Case cases[] = {
        {5, {0, 30, 0, 50, 0}},
        {4, {20, 0, 40, 0}},
        {2, {20, 0}},
    };
    for (const Case& c : cases) {
        scene.items().clear();
        makeItems(c.items);
        useSettings({.mode = KeyingMode::CopyPair, .startFrame = 3});
        prepare();
        target({sim::X});
        EXPECT_EQ(run(), 0);
        for (int i = 1; i <= c.items; ++i) {
            const sim::Envelope& x = item(i).envelope(sim::X);
            const double expected = c.expected[static_cast<size_t>(i - 1)];
            if (expected == 0) {
                EXPECT_EQ(x.size(), 1u) << c.items << " items, item " << i;
            } else {
                ASSERT_EQ(x.size(), 2u) << c.items << " items, item " << i;
                EXPECT_EQ(x.keys()[1].time, timeOf(3));
                EXPECT_EQ(x.keys()[1].value, expected) << c.items << " items, item " << i;
            }
        }
    }
}

TEST_F(PairModesTest, CopyPairNegatesOnlyTheReversedSlots) {
    scene.addObject("A");
    sim::Item& source = scene.addObject("B");
    const double values[9] = {1, 2, 3, 0.4, 0.5, 0.6, 1.5, 2.5, 3.5};
    for (int s = 0; s < 9; ++s) {
        source.envelope(s).setKeys({key(0, values[s])});
    }
    scene.select({"A", "B"});
    useSettings({.mode = KeyingMode::CopyPair, .startFrame = 1});
    prepare();
    for (int s = 0; s < 9; ++s) {
        context.channelTarget[s] = 1;
    }
    reverse({sim::X, sim::H, sim::B});
    run();
    const double expected[9] = {-1, 2, 3, -0.4, 0.5, -0.6, 1.5, 2.5, 3.5};
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(valuesOf(scene.byName("A").envelope(s)), std::vector<double>{expected[s]})
            << "slot " << s;
    }
}

TEST_F(PairModesTest, CopyPairSequenceReplacesThePartnersRange) {
    makeItems(2);
    keyFrames(item(2), sim::Y, {0, 3, 10, 14});
    keyFrames(item(1), sim::Y, {-2, 1, 7, 10, 11});
    useSettings({.mode = KeyingMode::CopyPairSequence, .startFrame = 0, .endFrame = 10});
    prepare();
    target({sim::Y});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(framesOf(item(1).envelope(sim::Y)), (std::vector<double>{-2, 0, 3, 10, 11}));
    EXPECT_EQ(framesOf(item(2).envelope(sim::Y)), (std::vector<double>{0, 3, 10, 14}));
}

class FindPairTest : public KeyingFixture {
  protected:
    void SetUp() override {
        KeyingFixture::SetUp();
        left = &scene.addObject("Arm_L");
        right = &scene.addObject("Arm_R");
        scene.addObject("Head");
        left->envelope(sim::X).setKeys({key(0, 2.0)});
        left->envelope(sim::H).setKeys({key(0, 0.5)});
        right->envelope(sim::X).setKeys({key(0, -7.0)});
    }
    sim::Item* left = nullptr;
    sim::Item* right = nullptr;
};

TEST_F(FindPairTest, APartnerOutsideTheSelectionReceivesTheState) {
    scene.select({"Arm_L", "Head"});
    useSettings({.mode = KeyingMode::CopyFindPair, .startFrame = 4});
    prepare();
    target({sim::X, sim::H});
    reverse({sim::X});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(valuesOf(right->envelope(sim::X)), (std::vector<double>{-7.0, -2.0}));
    EXPECT_EQ(valuesOf(right->envelope(sim::H)), std::vector<double>{0.5});
    EXPECT_TRUE(scene.byName("Head").envelope(sim::X).empty());
    EXPECT_EQ(left->envelope(sim::X).size(), 1u);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(FindPairTest, BothSidesSelectedCopyInSelectionOrder) {
    // Current frame 0 is also the target frame: Arm_R takes Arm_L's values first, then
    // Arm_L takes Arm_R's new values back (negated twice on the reversed slot).
    scene.select({"Arm_L", "Arm_R"});
    useSettings({.mode = KeyingMode::CopyFindPair, .startFrame = 0});
    prepare();
    target({sim::X, sim::H});
    reverse({sim::X});
    run();
    EXPECT_EQ(valuesOf(right->envelope(sim::X)), std::vector<double>{-2.0});
    EXPECT_EQ(valuesOf(left->envelope(sim::X)), std::vector<double>{2.0});
    EXPECT_EQ(valuesOf(right->envelope(sim::H)), std::vector<double>{0.5});
    EXPECT_EQ(valuesOf(left->envelope(sim::H)), std::vector<double>{0.5});

    // With a limit on the right arm its copy is held, and the left arm gets the held value.
    right->limits[sim::Position][0] = {true, -1.0, 1.0};
    left->envelope(sim::X).setKeys({key(0, 2.0)});
    useSettings({.mode = KeyingMode::CopyFindPair, .startFrame = 0, .applyLimits = true});
    run();
    EXPECT_EQ(valuesOf(right->envelope(sim::X)), std::vector<double>{-1.0});
    EXPECT_EQ(valuesOf(left->envelope(sim::X)), std::vector<double>{1.0});
}

TEST_F(FindPairTest, SequenceWithoutSourceKeysChangesNothingAndSaysNothing) {
    scene.select({"Arm_L"});
    useSettings({.mode = KeyingMode::CopyFindPairSequence,
                 .startFrame = 5,
                 .endFrame = 10,
                 .frameShift = 1});
    prepare();
    target({sim::X, sim::H});
    const auto before = right->envelope(sim::X).keys();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(right->envelope(sim::X).keys(), before);
    EXPECT_TRUE(host.messages().empty());

    keyFrames(*left, sim::X, {5, 6, 10});
    keyFrames(*right, sim::X, {0, 6, 11, 12});
    run();
    EXPECT_EQ(framesOf(right->envelope(sim::X)), (std::vector<double>{0, 6, 7, 11, 12}));
    EXPECT_EQ(valuesOf(right->envelope(sim::X)), (std::vector<double>{0, 5, 6, 10, 12}));
}

// ---- A source slot without keys in a pair sequence ----------------------------------------

// A slot whose source has no key in the range leaves the partner's keys alone, also those in
// the destination range, while the next slot is copied; both ways of pairing.
TEST_F(FindPairTest, SequenceLeavesThePartnersSlotAloneWhereTheSourceHasNoKeys) {
    struct Case {
        KeyingMode mode;
        std::vector<std::string> selection;  // Arm_L gives to Arm_R in both
    };
    const Case cases[] = {
        {KeyingMode::CopyFindPairSequence, {"Arm_L"}},
        {KeyingMode::CopyPairSequence, {"Arm_R", "Arm_L"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        keyFrames(*left, sim::X, {-3, 15});  // none in 0..10
        keyFrames(*left, sim::Y, {2, 8});
        keyFrames(*right, sim::X, {1, 4, 9});
        keyFrames(*right, sim::Y, {0, 5, 12});
        scene.select(c.selection);
        useSettings({.mode = c.mode, .startFrame = 0, .endFrame = 10});
        prepare();
        target({sim::X, sim::Y});
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(framesOf(right->envelope(sim::X)), (std::vector<double>{1, 4, 9}));
        EXPECT_EQ(framesOf(right->envelope(sim::Y)), (std::vector<double>{2, 8, 12}));
        EXPECT_EQ(framesOf(left->envelope(sim::X)), (std::vector<double>{-3, 15}));
    }
}

}  // namespace
}  // namespace keying_test
