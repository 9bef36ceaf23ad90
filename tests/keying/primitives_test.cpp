// The key primitives on the substitute host's envelopes: frame conversion and its snapping,
// range collection and removal, record capture with shift and reversal, sampling, writing
// shapes, and limits.
#include <cstdint>
#include <limits>

#include "tests/keying/keying_fixture.h"

namespace keying_test {
namespace {

using fennrake::frameOfTime;
using fennrake::wholeFrameOfTime;

// A key put on frame f at f x (1 / rate) must come back as frame f at every common rate,
// although the product with the rate often lies a hair below f.
TEST(FrameOfTime, KeysOnWholeFramesComeBackOnTheirFrame) {
    for (double rate : {24.0, 25.0, 30.0, 29.97}) {
        const double spf = 1.0 / rate;
        for (int32_t f = -3000; f <= 3000; ++f) {
            int32_t frame = 99999;
            ASSERT_TRUE(wholeFrameOfTime(f * spf, rate, frame)) << rate << " " << f;
            ASSERT_EQ(frame, f) << "rate " << rate;
            ASSERT_EQ(frameOfTime(f * spf, rate), f);
        }
    }
    // The fault the snapping mends: truncating this product would give frame 6.
    EXPECT_LT(7 * (1.0 / 24.0) * 24.0, 7.0);
}

TEST(FrameOfTime, TruncatesTowardZeroBetweenFramesAndRejectsWhatIsNoFrame) {
    struct Case {
        double frames;  // time x rate at 24 fps
        bool whole;
        int32_t frame;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {10.5, true, 10},
        {-3.5, true, -3},
        {0.9999, true, 0},
        {-0.9999, true, 0},
        {2147483647.0, true, INT32_MAX},
        {-2147483648.0, true, INT32_MIN},
        {2147483648.0, false, 0},
        {-2147483649.5, false, 0},
        {1e300, false, 0},
        {nan, false, 0},
        {inf, false, 0},
        {-inf, false, 0},
    };
    for (const Case& c : cases) {
        int32_t frame = 77;
        const bool whole = wholeFrameOfTime(c.frames / 24.0, 24.0, frame);
        EXPECT_EQ(whole, c.whole) << c.frames;
        EXPECT_EQ(frame, c.whole ? c.frame : 77) << c.frames;
    }
    EXPECT_EQ(frameOfTime(nan, 24.0), 0);
    EXPECT_EQ(frameOfTime(1e300, 24.0), INT32_MAX);
    EXPECT_EQ(frameOfTime(-inf, 24.0), INT32_MIN);
}

class PrimitivesTest : public KeyingFixture {
  protected:
    void SetUp() override {
        KeyingFixture::SetUp();
        item = &scene.addObject("Box");
        scene.select({"Box"});
        prepare();
        envelope = envelopeHandle(item->id, sim::X);
    }

    std::vector<double> collectedFrames(fennrake::TimeRange range, int64_t* count) {
        fennrake::OwnedArray<KeyHandle> keys;
        *count = fennrake::collectKeysInRange(context.envelopes, envelope, range, keys);
        std::vector<double> frames;
        for (int64_t i = 0; i < *count; ++i) {
            double t = 0.0;
            context.envelopes->readKeyParam(envelope, keys[static_cast<size_t>(i)], KeyParamTime,
                                            &t);
            frames.push_back(t * scene.frameRate);
        }
        if (*count > 0) {
            EXPECT_EQ(keys[static_cast<size_t>(*count)], nullptr);
        }
        return frames;
    }

    sim::Item* item = nullptr;
    EnvelopeHandle envelope = nullptr;
};

TEST_F(PrimitivesTest, CollectsTheKeysOfARangeAndLeavesTheEnvelopeAsItWas) {
    struct Case {
        std::vector<double> keys;
        double from, to;  // frames
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{0, 5, 10}, 0, 10, {0, 5, 10}},   // keys exactly at both ends
        {{-1, 2, 4, 11}, 0, 10, {2, 4}},   // ends without keys
        {{3}, 0, 10, {3}},                 // one key
        {{5}, 5, 5, {5}},                  // a range of one instant
        {{12, 15}, 0, 10, {}},             // keys only after the range
        {{-5, -2}, 0, 10, {}},             // keys only before it
        {{-5, 15}, 0, 10, {}},             // keys on both sides, none inside
        {{}, 0, 10, {}},                   // no keys at all
        {{4.5, 7.25}, 4, 8, {4.5, 7.25}},  // keys between frames
        // A key within the tolerance before the start belongs to the range, as it does when
        // the range is cleared; one a little further out does not.
        {{-0.000003, 5}, 0, 10, {-0.000003, 5}},  // 1e-7 s before frame 0 at 30 fps
        {{-0.00003, 5}, 0, 10, {5}},              // 1e-6 s before
        {{-0.000003, 0, 5}, 0, 10, {0, 5}},       // an exact key at the start wins
    };
    for (const Case& c : cases) {
        keyFrames(*item, sim::X, c.keys);
        const auto before = item->envelope(sim::X).keys();
        int64_t count = -1;
        const auto frames = collectedFrames({timeOf(c.from), timeOf(c.to)}, &count);
        EXPECT_EQ(count, static_cast<int64_t>(c.expected.size())) << c.from << ".." << c.to;
        EXPECT_EQ(frames, c.expected);
        EXPECT_EQ(item->envelope(sim::X).keys(), before) << "temporary keys left behind";
    }
}

TEST_F(PrimitivesTest, RemovalIncludesTheEndButNotAHairAfterIt) {
    const double to = timeOf(10);
    item->envelope(sim::X).setKeys(
        {key(-1, 0), key(0, 0), key(5, 0), key(10, 0), {to + 1e-6, 0.0}, key(11, 0)});
    fennrake::removeKeysInRange(context.envelopes, envelope, {timeOf(0), to});
    EXPECT_EQ(timesOf(item->envelope(sim::X)),
              (std::vector<double>{timeOf(-1), to + 1e-6, timeOf(11)}));
}

// Keys exactly the tolerance (2^-23 s) outside either end of a range: the one before the start
// belongs to the range, for clearing as for collecting (so a copy's destination keeps no old
// key beside the copied one); the one after the end belongs to neither.
TEST_F(PrimitivesTest, KeysExactlyTheToleranceOutsideTheEnds) {
    const double tolerance = fennrake::kKeyTimeTolerance;
    const fennrake::TimeRange range = {timeOf(4), timeOf(10)};
    const double before = range.from - tolerance;
    const double after = range.to + tolerance;
    ASSERT_EQ(range.from - before, tolerance);  // both differences are exact
    ASSERT_EQ(after - range.to, tolerance);
    const std::vector<sim::KeyData> keys = {
        {before, 1.0}, {timeOf(7), 2.0}, {after, 3.0}, {timeOf(12), 4.0}};

    item->envelope(sim::X).setKeys(keys);
    int64_t count = -1;
    EXPECT_EQ(collectedFrames(range, &count), (std::vector<double>{before * scene.frameRate, 7.0}));
    EXPECT_EQ(item->envelope(sim::X).keys(), keys);

    fennrake::removeKeysInRange(context.envelopes, envelope, range);
    EXPECT_EQ(timesOf(item->envelope(sim::X)), (std::vector<double>{after, timeOf(12)}));
}

TEST_F(PrimitivesTest, KeyAtOrAfterAcceptsKeysWithinTheToleranceBefore) {
    const double t = timeOf(10);
    struct Case {
        double keyTime;
        bool found;
    };
    const Case cases[] = {
        {t, true}, {t - 1e-7, true}, {t - 1e-6, false}, {t + 1e-9, true}, {t + 5.0, true}};
    for (const Case& c : cases) {
        item->envelope(sim::X).setKeys({{c.keyTime, 1.0}});
        KeyHandle k = fennrake::keyAtOrAfter(context.envelopes, envelope, t);
        EXPECT_EQ(k != nullptr, c.found) << c.keyTime - t;
    }
    item->envelope(sim::X).setKeys({});
    EXPECT_EQ(fennrake::keyAtOrAfter(context.envelopes, envelope, t), nullptr);
}

// Reads every key of the envelope into records with the current settings.
std::vector<fennrake::KeyRecord> readAll(const KeyingContext& context, EnvelopeHandle envelope,
                                         bool reverse) {
    std::vector<KeyHandle> keys;
    for (KeyHandle k = context.envelopes->keyAfter(envelope, nullptr); k != nullptr;
         k = context.envelopes->keyAfter(envelope, k)) {
        keys.push_back(k);
    }
    std::vector<fennrake::KeyRecord> records(keys.size());
    const int64_t n = fennrake::readKeyRecords(
        context, envelope, keys.data(), static_cast<int64_t>(keys.size()), reverse, records.data());
    records.resize(static_cast<size_t>(n));
    return records;
}

TEST_F(PrimitivesTest, ShiftMovesKeysToWholeFramesTowardZero) {
    scene.frameRate = 24.0;
    prepare();
    struct Case {
        double frame;
        int32_t shift;
        double expectedTime;
    };
    const Case cases[] = {
        {10.5, 0, 10.5 * (1.0 / 24.0)},  // without a shift the time stays as read
        {10.5, 2, 12 * (1.0 / 24.0)},   {-3.5, 2, -1 * (1.0 / 24.0)},
        {7, 3, 10 * (1.0 / 24.0)},  // snapped: 7 x (1/24) x 24 lies below 7
        {-7, -3, -10 * (1.0 / 24.0)},
    };
    for (const Case& c : cases) {
        item->envelope(sim::X).setKeys({{c.frame * (1.0 / 24.0), 1.0}});
        useSettings({.mode = KeyingMode::CopySequenceOwn, .frameShift = c.shift});
        const auto records = readAll(context, envelope, false);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].time, c.expectedTime) << c.frame << " + " << c.shift;
    }
}

TEST_F(PrimitivesTest, AKeyWithoutAWholeFrameIsLeftOutOfAShiftedCopy) {
    item->envelope(sim::X).setKeys({key(1, 1.0), {1e300, 2.0}, key(2, 3.0)});
    useSettings({.mode = KeyingMode::CopySequenceOwn, .frameShift = 1});
    const auto records = readAll(context, envelope, false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].value, 1.0);
    EXPECT_EQ(records[1].value, 3.0);
}

TEST_F(PrimitivesTest, ReversalNegatesTheValueAndTheShapesSignedParameters) {
    sim::KeyData bezier = key(0, 2.0, sim::Shape::Bezier);
    bezier.params = {0.1, 0.2, 0.3, 0.4};
    sim::KeyData hermite = key(1, 3.0, sim::Shape::Hermite);
    hermite.params = {0.5, 0.6, 0.7, 0.8};
    hermite.tension = 0.25;
    sim::KeyData tcb = key(2, 4.0, sim::Shape::Tcb);
    tcb.tension = 0.5;
    tcb.continuity = -0.5;
    tcb.bias = 0.75;
    item->envelope(sim::X).setKeys({bezier, hermite, tcb});
    const auto records = readAll(context, envelope, true);
    ASSERT_EQ(records.size(), 3u);

    EXPECT_EQ(records[0].shape, 5);
    EXPECT_EQ(records[0].value, -2.0);
    EXPECT_EQ((std::vector<double>(records[0].params, records[0].params + 4)),
              (std::vector<double>{0.1, -0.2, 0.3, -0.4}));

    EXPECT_EQ(records[1].shape, 1);
    EXPECT_EQ(records[1].value, -3.0);
    EXPECT_EQ((std::vector<double>(records[1].params, records[1].params + 4)),
              (std::vector<double>{0.5, 0.6, -0.7, -0.8}));
    EXPECT_EQ(records[1].tcb[0], 0.25);

    EXPECT_EQ(records[2].shape, 0);
    EXPECT_EQ(records[2].value, -4.0);
    EXPECT_EQ((std::vector<double>(records[2].tcb, records[2].tcb + 3)),
              (std::vector<double>{0.5, -0.5, 0.75}));
}

TEST_F(PrimitivesTest, ASampleBetweenKeysTakesTheDialogShapeOrKeepsTheKeys) {
    item->envelope(sim::X).setKeys(
        {key(0, 0.0, sim::Shape::Linear), key(10, 10.0, sim::Shape::Linear)});
    scene.currentTime = timeOf(5);
    prepare();
    ChannelHandle channel =
        context.channels->channelAfter(context.items->itemChannelGroup(item->id), nullptr);
    const fennrake::KeyRecord sample = fennrake::sampleChannel(context, channel, true);
    EXPECT_EQ(sample.shape, fennrake::kSampledShape);
    EXPECT_DOUBLE_EQ(sample.value, -5.0);

    // Written onto a key that is Stepped: "Default" keeps its shape, "TCB" gives TCB and the
    // dialog's tension, continuity and bias.
    sim::KeyData stepped = key(20, 1.0, sim::Shape::Stepped);
    item->envelope(sim::Y).setKeys({stepped});
    const EnvelopeHandle y = envelopeHandle(item->id, sim::Y);
    KeyHandle k = context.envelopes->keyAtTime(y, timeOf(20));
    fennrake::applyKeyShape(context, y, k, sample);
    EXPECT_EQ(item->envelope(sim::Y).keys()[0].shape, 4);
    context.keyShape = 0;
    context.tcb[0] = 0.1;
    context.tcb[1] = 0.2;
    context.tcb[2] = 0.3;
    fennrake::applyKeyShape(context, y, k, sample);
    const sim::KeyData after = item->envelope(sim::Y).keys()[0];
    EXPECT_EQ(after.shape, 0);
    EXPECT_EQ(after.tension, 0.1);
    EXPECT_EQ(after.continuity, 0.2);
    EXPECT_EQ(after.bias, 0.3);
    EXPECT_EQ(after.value, 1.0);
}

TEST(ClampToLimits, HoldsLimitedSlotsOnlyAndHighWinsOverLow) {
    fennrake::ItemLimits limits{};
    limits.mask = 0x3;  // X and Y limited
    limits.lo[0] = -1.0;
    limits.hi[0] = 1.0;
    limits.lo[1] = 2.0;  // low above high
    limits.hi[1] = 1.0;
    limits.lo[2] = 0.0;
    limits.hi[2] = 0.0;
    struct Case {
        double value;
        int slot;
        double expected;
    };
    const Case cases[] = {{0.5, 0, 0.5}, {1.5, 0, 1.0}, {-3.0, 0, -1.0}, {1.0, 0, 1.0},
                          {0.0, 1, 1.0}, {5.0, 1, 1.0}, {7.0, 2, 7.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(fennrake::clampToLimits(c.value, c.slot, limits), c.expected)
            << c.value << " slot " << c.slot;
    }
}

}  // namespace
}  // namespace keying_test
