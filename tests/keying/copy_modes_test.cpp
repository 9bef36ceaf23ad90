// The copy modes run through runKeyingMode on the substitute host's scene.
#include "tests/keying/keying_fixture.h"

namespace keying_test {
namespace {

class CopyModesTest : public KeyingFixture {};

TEST_F(CopyModesTest, CopyKeysTheLastItemsStateOntoTheOthers) {
    for (bool includeSelf : {false, true}) {
        scene.items().clear();
        makeItems(3);
        sim::KeyData source = key(4, 2.0, sim::Shape::Bezier);
        source.params = {0.1, 0.2, 0.3, 0.4};
        item(3).envelope(sim::H).setKeys({source});
        item(3).envelope(sim::X).setKeys(
            {key(0, 0.0, sim::Shape::Linear), key(8, 8.0, sim::Shape::Linear)});
        item(1).envelope(sim::X).setKeys({key(6, -1.0, sim::Shape::Stepped)});
        scene.currentTime = timeOf(4);
        useSettings({.mode = KeyingMode::Copy, .startFrame = 6, .includeSelf = includeSelf});
        prepare();
        target({sim::X, sim::H});
        reverse({sim::H});
        context.keyShape = fennrake::kKeepShape;
        run();
        for (int i = 1; i <= 3; ++i) {
            const bool isTarget = i < 3 || includeSelf;
            const auto h = item(i).envelope(sim::H).keys();
            const auto x = item(i).envelope(sim::X).keys();
            if (!isTarget) {
                EXPECT_EQ(h.size(), 1u);
                EXPECT_EQ(x.size(), 2u);
                continue;
            }
            // Heading: the Bezier key, reversed: value and params 1 and 3 negated.
            const sim::KeyData& hk = h.back();
            EXPECT_EQ(hk.time, timeOf(6));
            EXPECT_EQ(hk.value, -2.0);
            EXPECT_EQ(hk.shape, 5);
            EXPECT_EQ(hk.params, (std::array<double, 4>{0.1, -0.2, 0.3, -0.4}));
            // X: no key at the current time: the curve's value, shape left alone ("Default").
            const sim::KeyData* xk = nullptr;
            for (const auto& k : x) {
                if (k.time == timeOf(6)) {
                    xk = &k;
                }
            }
            ASSERT_NE(xk, nullptr) << "item " << i;
            EXPECT_DOUBLE_EQ(xk->value, 4.0);
            EXPECT_EQ(xk->shape, i == 1 ? 4 : 0) << "item " << i;
        }
    }
}

TEST_F(CopyModesTest, CopySequenceFollowsTheWorkedExample) {
    makeItems(3);
    keyFrames(item(3), sim::X, {0, 4.5, 10});
    for (int i : {1, 2}) {
        keyFrames(item(i), sim::X, {15, 22, 35});
    }
    useSettings(
        {.mode = KeyingMode::CopySequence, .startFrame = 0, .endFrame = 10, .frameShift = 20});
    prepare();
    target({sim::X});
    EXPECT_EQ(run(), 1) << "one slot, however many items receive it";
    for (int i : {1, 2}) {
        EXPECT_EQ(timesOf(item(i).envelope(sim::X)), frameTimes({15, 20, 24, 30, 35}));
        EXPECT_EQ(valuesOf(item(i).envelope(sim::X)), (std::vector<double>{15, 0, 4.5, 10, 35}));
    }
    EXPECT_EQ(framesOf(item(3).envelope(sim::X)), (std::vector<double>{0, 4.5, 10}));
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(CopyModesTest, CopySequenceWithoutSourceKeysChangesNothingAndNotifies) {
    makeItems(2);
    keyFrames(item(2), sim::X, {-4, 30});
    keyFrames(item(1), sim::X, {2, 22});
    useSettings(
        {.mode = KeyingMode::CopySequence, .startFrame = 0, .endFrame = 10, .frameShift = 20});
    prepare();
    target({sim::X, sim::Y});
    const auto before = item(1).envelope(sim::X).keys();
    const auto sourceBefore = item(2).envelope(sim::X).keys();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(item(1).envelope(sim::X).keys(), before);
    EXPECT_EQ(item(2).envelope(sim::X).keys(), sourceBefore);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].kind, sim::Message::Kind::Notice);
}

TEST_F(CopyModesTest, CopySequenceOntoItselfCopiesBeforeItRemoves) {
    makeItems(2);
    keyFrames(item(2), sim::Y, {0, 2, 4, 6, 8, 10});
    useSettings({.mode = KeyingMode::CopySequence,
                 .startFrame = 0,
                 .endFrame = 10,
                 .frameShift = 4,
                 .includeSelf = true});
    prepare();
    target({sim::Y});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(timesOf(item(2).envelope(sim::Y)), frameTimes({0, 2, 4, 6, 8, 10, 12, 14}));
    EXPECT_EQ(valuesOf(item(2).envelope(sim::Y)), (std::vector<double>{0, 2, 0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(valuesOf(item(1).envelope(sim::Y)), (std::vector<double>{0, 2, 4, 6, 8, 10}));
}

TEST_F(CopyModesTest, CopySequenceOwnShiftsWithinEachItem) {
    makeItems(2);
    std::vector<double> frames;
    for (int f = 0; f <= 15; ++f) {
        frames.push_back(f);
    }
    for (int i : {1, 2}) {
        keyFrames(item(i), sim::P, frames);
    }
    useSettings(
        {.mode = KeyingMode::CopySequenceOwn, .startFrame = 0, .endFrame = 10, .frameShift = 5});
    prepare();
    target({sim::P});
    EXPECT_EQ(run(), 2);
    std::vector<int> expectedFrames;
    std::vector<double> expectedValues;
    for (int f = 0; f <= 15; ++f) {
        expectedFrames.push_back(f);
        expectedValues.push_back(f < 5 ? f : f - 5);
    }
    for (int i : {1, 2}) {
        EXPECT_EQ(timesOf(item(i).envelope(sim::P)), frameTimes(expectedFrames));
        EXPECT_EQ(valuesOf(item(i).envelope(sim::P)), expectedValues);
    }
}

// Clearing the destination takes a key up to the tolerance before its start; copying within
// one envelope must read that key too, or it would be cleared and never written back.
TEST_F(CopyModesTest, CopySequenceOwnKeepsAKeyAHairBeforeTheRange) {
    makeItems(1);
    const double hair = 1e-7;  // seconds, inside the 2^-23 s tolerance
    item(1).envelope(sim::X).setKeys({{timeOf(0) - hair, 4.0}, {timeOf(5), 6.0}});
    useSettings({.mode = KeyingMode::CopySequenceOwn, .startFrame = 0, .endFrame = 10});
    prepare();
    target({sim::X});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(timesOf(item(1).envelope(sim::X)),
              (std::vector<double>{timeOf(0) - hair, timeOf(5)}));
    EXPECT_EQ(valuesOf(item(1).envelope(sim::X)), (std::vector<double>{4.0, 6.0}));
}

TEST_F(CopyModesTest, CopySequenceOwnMirrorsInPlaceWithinTheLimits) {
    for (bool applyLimits : {false, true}) {
        scene.items().clear();
        makeItems(1);
        item(1).limits[sim::Position][0] = {true, -2.0, 10.0};
        keyFrames(item(1), sim::X, {-1, 1, 3, 5, 12});
        useSettings({.mode = KeyingMode::CopySequenceOwn,
                     .startFrame = 0,
                     .endFrame = 10,
                     .applyLimits = applyLimits});
        prepare();
        target({sim::X});
        reverse({sim::X});
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(framesOf(item(1).envelope(sim::X)), (std::vector<double>{-1, 1, 3, 5, 12}));
        EXPECT_EQ(valuesOf(item(1).envelope(sim::X)),
                  applyLimits ? (std::vector<double>{-1, -1, -2, -2, 12})
                              : (std::vector<double>{-1, -1, -3, -5, 12}));
    }
}

// Every key on a whole frame of the range lands exactly on its frame plus the shift, also at
// rates where frame x (1 / rate) x rate comes out a hair below the frame.
TEST_F(CopyModesTest, ShiftedCopiesLandOnTheirFramesAtCommonRates) {
    for (double rate : {24.0, 25.0, 30.0, 29.97}) {
        scene.items().clear();
        scene.frameRate = rate;
        makeItems(2);
        std::vector<double> frames;
        std::vector<int> shifted;
        for (int f = -300; f <= 300; ++f) {
            frames.push_back(f);
            shifted.push_back(f + 1000);
        }
        keyFrames(item(2), sim::Z, frames);
        useSettings({.mode = KeyingMode::CopySequence,
                     .startFrame = -300,
                     .endFrame = 300,
                     .frameShift = 1000});
        prepare();
        target({sim::Z});
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(timesOf(item(1).envelope(sim::Z)), frameTimes(shifted)) << rate << " fps";
        EXPECT_EQ(valuesOf(item(1).envelope(sim::Z)), frames) << rate << " fps";
    }
}

TEST_F(CopyModesTest, HermiteKeysKeepTheirCurveAttributesThroughASequenceCopy) {
    makeItems(2);
    sim::KeyData hermite = key(2, 1.0, sim::Shape::Hermite);
    hermite.params = {0.5, 0.6, 0.7, 0.8};
    hermite.tension = 0.3;
    hermite.continuity = 0.2;
    hermite.bias = 0.1;
    item(2).envelope(sim::B).setKeys({hermite});
    useSettings({.mode = KeyingMode::CopySequence, .startFrame = 0, .endFrame = 4});
    prepare();
    target({sim::B});
    reverse({sim::B});
    context.keyShape = 3;  // only sampled records take the dialog's shape
    EXPECT_EQ(run(), 1);
    sim::KeyData expected = hermite;
    expected.value = -1.0;
    expected.params = {0.5, 0.6, -0.7, -0.8};
    EXPECT_EQ(item(1).envelope(sim::B).keys(), std::vector<sim::KeyData>{expected});
}

// ---- Channel walks and the cleared destination of the sequence copies ---------------------

// Every target's channel walk moves on for a source slot that is skipped, either because the
// source has no key in the range or because the slot is no target; the keys of the later
// slots must land on their own channels of every target. A skipped slot keeps the target's
// keys, also those inside the destination range.
TEST_F(CopyModesTest, CopySequenceKeepsTheTargetsInStepPastASkippedSlot) {
    struct Case {
        int skipped;
        bool targeted;  // false: the source has keys there, but the slot is no target
    };
    for (const Case c : {Case{0, true}, Case{3, true}, Case{8, true}, Case{4, false}}) {
        SCOPED_TRACE("slot " + std::to_string(c.skipped) + (c.targeted ? " empty" : " untargeted"));
        scene.items().clear();
        makeItems(3);
        for (int s = 0; s < 9; ++s) {
            if (s == c.skipped && c.targeted) {
                item(3).envelope(s).setKeys({key(-5, -1.0), key(20, -2.0)});  // none in 0..10
            } else {
                item(3).envelope(s).setKeys({key(2, 100.0 + s), key(7, 200.0 + s)});
            }
            for (int i : {1, 2}) {
                item(i).envelope(s).setKeys({key(5, 10.0 * i + s)});
            }
        }
        useSettings({.mode = KeyingMode::CopySequence, .startFrame = 0, .endFrame = 10});
        prepare();
        for (int s = 0; s < 9; ++s) {
            context.channelTarget[s] = s == c.skipped && !c.targeted ? 0 : 1;
        }
        EXPECT_EQ(run(), 8);
        for (int i : {1, 2}) {
            for (int s = 0; s < 9; ++s) {
                const sim::Envelope& envelope = item(i).envelope(s);
                if (s == c.skipped) {
                    EXPECT_EQ(envelope.keys(), std::vector<sim::KeyData>{key(5, 10.0 * i + s)})
                        << "item " << i << ", slot " << s;
                } else {
                    EXPECT_EQ(timesOf(envelope), frameTimes({2, 7}))
                        << "item " << i << ", slot " << s;
                    EXPECT_EQ(valuesOf(envelope), (std::vector<double>{100.0 + s, 200.0 + s}))
                        << "item " << i << ", slot " << s;
                }
            }
        }
    }
}

// With a shift the destination range is cleared before the copies are written: from the
// first key at or a hair (up to 2^-23 s) before its start, up to and including its end; keys
// outside it, among them the source keys and one a hair after the end, stay.
TEST_F(CopyModesTest, CopySequenceOwnClearsTheShiftedRangeFirst) {
    makeItems(1);
    const double beforeStart = timeOf(20) - 1e-7;  // within the tolerance: cleared
    const double afterEnd = timeOf(30) + 1e-6;     // past the end: kept
    item(1).envelope(sim::Y).setKeys({key(0, 0.0),
                                      key(10, 10.0),
                                      key(19, 19.0),
                                      {beforeStart, 20.0},
                                      key(25, 25.0),
                                      {afterEnd, 30.0}});
    useSettings(
        {.mode = KeyingMode::CopySequenceOwn, .startFrame = 0, .endFrame = 10, .frameShift = 20});
    prepare();
    target({sim::Y});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(
        timesOf(item(1).envelope(sim::Y)),
        (std::vector<double>{timeOf(0), timeOf(10), timeOf(19), 20 * spf(), 30 * spf(), afterEnd}));
    EXPECT_EQ(valuesOf(item(1).envelope(sim::Y)), (std::vector<double>{0, 10, 19, 0, 10, 30}));
}

// ---- Reversal in the copy modes reaches every slot ------------------------------------------

// Unlike the value modes, the copy modes negate every reversed slot, the scale slots too.
TEST_F(CopyModesTest, CopiesNegateEveryReversedSlotScaleIncluded) {
    for (KeyingMode mode : {KeyingMode::Copy, KeyingMode::CopySequence}) {
        SCOPED_TRACE(static_cast<int>(mode));
        scene.items().clear();
        makeItems(2);
        for (int s = 0; s < 9; ++s) {
            item(2).envelope(s).setKeys({key(0, 1.0 + s)});
        }
        useSettings({.mode = mode,
                     .startFrame = mode == KeyingMode::Copy ? 3 : 0,
                     .endFrame = 1,
                     .frameShift = mode == KeyingMode::Copy ? 0 : 3});
        prepare();
        for (int s = 0; s < 9; ++s) {
            context.channelTarget[s] = 1;
            context.channelReverse[s] = 1;
        }
        run();
        for (int s = 0; s < 9; ++s) {
            EXPECT_EQ(item(1).envelope(s).keys(), std::vector<sim::KeyData>{key(3, -(1.0 + s))})
                << "slot " << s;
        }
    }
}

}  // namespace
}  // namespace keying_test
