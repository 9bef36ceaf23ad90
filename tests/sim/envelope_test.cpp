// The substitute host's envelopes: curve values of every key shape, and the key list with its
// handles (order, exact-time matching, replacement, removal, moves, stale handles).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sim/envelope.h"

namespace {

using sim::Envelope;
using sim::KeyData;
using sim::Shape;

KeyData key(double time, double value, Shape shape = Shape::Tcb,
            std::array<double, 4> params = {}) {
    KeyData k;
    k.time = time;
    k.value = value;
    k.shape = static_cast<int32_t>(shape);
    k.params = params;
    return k;
}

KeyData tcbKey(double time, double value, double tension, double continuity, double bias) {
    KeyData k = key(time, value);
    k.tension = tension;
    k.continuity = continuity;
    k.bias = bias;
    return k;
}

Envelope envelopeOf(const std::vector<KeyData>& keys) {
    Envelope e;
    e.setKeys(keys);
    return e;
}

// One-sided slopes by finite differences. The step is small enough that the curvature of the
// cubics used here moves the estimate by well under the 1e-4 tolerance of the checks.
constexpr double kStep = 1e-6;
constexpr double kSlopeTolerance = 1e-4;
double slopeBefore(const Envelope& e, double t) {
    return (e.evaluate(t) - e.evaluate(t - kStep)) / kStep;
}
double slopeAfter(const Envelope& e, double t) {
    return (e.evaluate(t + kStep) - e.evaluate(t)) / kStep;
}

struct EvaluationCase {
    const char* name;
    std::vector<KeyData> keys;
    double time;
    double expected;
    double tolerance;  // 0: exact
};

TEST(EnvelopeEvaluation, ValuesOfEveryShapeAndOutsideTheKeys) {
    const double third = 1.0 / 3.0;
    const EvaluationCase cases[] = {
        {"no key reads 0", {}, 5.0, 0.0, 0.0},
        {"single key, before it", {key(1, 7)}, -3.0, 7.0, 0.0},
        {"single key, after it", {key(1, 7)}, 10.0, 7.0, 0.0},
        {"before the first key", {key(0, 1), key(1, 3, Shape::Linear)}, -1.0, 1.0, 0.0},
        {"after the last key", {key(0, 1), key(1, 3, Shape::Linear)}, 2.0, 3.0, 0.0},
        {"linear midpoint", {key(0, 0), key(2, 4, Shape::Linear)}, 0.5, 1.0, 0.0},
        {"stepped holds until its key", {key(0, 1), key(1, 5, Shape::Stepped)}, 0.999, 1.0, 0.0},
        {"the span takes the shape of its end key",
         {key(0, 0, Shape::Stepped), key(1, 2, Shape::Linear)},
         0.5,
         1.0,
         0.0},
        {"hermite with flat slopes is a smoothstep",
         {key(0, 0), key(1, 1, Shape::Hermite)},
         0.25,
         0.15625,
         1e-15},
        // Slopes are per second: 2 per second over a 2-second span that rises by 4 is a line.
        {"hermite slopes per second",
         {key(0, 0, Shape::Tcb, {0, 0, 0, 2}), key(2, 4, Shape::Hermite, {0, 0, 2, 0})},
         0.5,
         1.0,
         1e-12},
        {"bezier with handles on the chord is linear",
         {key(0, 0, Shape::Tcb, {0, 0, 2 * third, 4 * third}),
          key(2, 4, Shape::Bezier, {-2 * third, -4 * third, 0, 0})},
         1.7,
         3.4,
         1e-9},
        {"bezier with flat symmetric handles meets the middle",
         {key(0, 0, Shape::Tcb, {0, 0, 0.5, 0}), key(1, 1, Shape::Bezier, {-0.5, 0, 0, 0})},
         0.5,
         0.5,
         1e-9},
        {"two TCB keys make a straight line", {key(0, 0), key(2, 4)}, 0.5, 1.0, 1e-12},
    };
    for (const EvaluationCase& c : cases) {
        const Envelope e = envelopeOf(c.keys);
        if (c.tolerance == 0.0) {
            EXPECT_EQ(e.evaluate(c.time), c.expected) << c.name;
        } else {
            EXPECT_NEAR(e.evaluate(c.time), c.expected, c.tolerance) << c.name;
        }
    }
}

TEST(EnvelopeEvaluation, EveryShapePassesExactlyThroughItsKeys) {
    for (Shape shape : {Shape::Tcb, Shape::Hermite, Shape::Linear, Shape::Stepped, Shape::Bezier}) {
        const std::array<double, 4> handles{-0.3, 0.7, 0.4, -1.1};
        const Envelope e = envelopeOf({key(0, 1, shape, handles), key(1, -2, shape, handles),
                                       key(3, 5, shape, handles), key(3.5, 0.25, shape, handles)});
        for (const KeyData& k : e.keys()) {
            EXPECT_EQ(e.evaluate(k.time), k.value) << "shape " << k.shape << " at " << k.time;
        }
    }
}

TEST(EnvelopeEvaluation, HermiteSlopesAtTheEndsOfTheSpan) {
    const Envelope e =
        envelopeOf({key(0, 0, Shape::Tcb, {0, 0, 0, 3}), key(1, 1, Shape::Hermite, {0, 0, -1, 0})});
    EXPECT_NEAR(slopeAfter(e, 0.0), 3.0, kSlopeTolerance);
    EXPECT_NEAR(slopeBefore(e, 1.0), -1.0, kSlopeTolerance);
}

// Middle key of 0, 1, 3 at uniformly spaced times 0, 1, 2: the chords before and after it
// rise by 1 and 2 per second.
TEST(EnvelopeEvaluation, TensionContinuityAndBiasShapeTheTangentsOfAKey) {
    struct Case {
        double tension, continuity, bias;
        double slopeIn, slopeOut;
    };
    const Case cases[] = {
        {0, 0, 0, 1.5, 1.5},  // the mean of the chords, the same on both sides
        {1, 0, 0, 0.0, 0.0},  // full tension flattens the tangents
        {0.5, 0, 0, 0.75, 0.75}, {0, 0, 1, 1.0, 1.0},  // bias towards the incoming chord
        {0, 0, -1, 2.0, 2.0},                          // bias towards the outgoing chord
        {0, 1, 0, 2.0, 1.0},                           // continuity breaks the tangent into two
        {0, -1, 0, 1.0, 2.0},
    };
    for (const Case& c : cases) {
        const Envelope e =
            envelopeOf({key(0, 0), tcbKey(1, 1, c.tension, c.continuity, c.bias), key(2, 3)});
        EXPECT_NEAR(slopeBefore(e, 1.0), c.slopeIn, kSlopeTolerance)
            << c.tension << "/" << c.continuity << "/" << c.bias;
        EXPECT_NEAR(slopeAfter(e, 1.0), c.slopeOut, kSlopeTolerance)
            << c.tension << "/" << c.continuity << "/" << c.bias;
    }
}

TEST(EnvelopeEvaluation, TcbIsSmoothAcrossUnevenlySpacedKeysAndFreeAtItsEnds) {
    // Key spacing 1 then 2 seconds: the tangent at the middle key must not jump.
    const Envelope e = envelopeOf({key(0, 0), key(1, 1), key(3, 0)});
    EXPECT_NEAR(slopeBefore(e, 1.0), slopeAfter(e, 1.0), kSlopeTolerance);
    EXPECT_NEAR(slopeAfter(e, 1.0), 0.0, kSlopeTolerance);  // (0 - 0) / (1 + 2)
    // The open ends carry no curvature.
    const double h = 1e-3;
    for (double end : {0.0, 3.0}) {
        const double s = end == 0.0 ? 1.0 : -1.0;
        const double curvature =
            (e.evaluate(end + 2 * s * h) - 2 * e.evaluate(end + s * h) + e.evaluate(end)) / (h * h);
        EXPECT_NEAR(curvature, 0.0, 0.05) << "end at " << end;
    }
    // Between the keys the curve is not linear (it is a real spline).
    EXPECT_GT(e.evaluate(0.5), 0.5);
}

TEST(EnvelopeEvaluation, BezierHandlesOutsideTheSpanStillGiveACurveThatRunsForward) {
    // Handles reaching past the other key, crossing each other, pointing backwards, huge, or
    // not numbers at all: the curve stays finite, passes its keys and has no jumps.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::array<double, 4> outHandles[] = {{0, 0, 5.0, 2.0},
                                                {0, 0, 0.9, 3.0},
                                                {0, 0, -1.0, 1.0},
                                                {0, 0, 1e300, -1e300},
                                                {0, 0, nan, 1}};
    const std::array<double, 4> inHandles[] = {{-5.0, -2.0, 0, 0},
                                               {-0.9, -3.0, 0, 0},
                                               {1.0, 1.0, 0, 0},
                                               {-1e300, 1e300, 0, 0},
                                               {1, nan, 0, 0}};
    for (size_t i = 0; i < std::size(outHandles); ++i) {
        const Envelope e = envelopeOf(
            {key(0, 0, Shape::Tcb, outHandles[i]), key(1, 1, Shape::Bezier, inHandles[i])});
        double previous = e.evaluate(0.0);
        for (int step = 1; step <= 1000; ++step) {
            const double value = e.evaluate(step / 1000.0);
            ASSERT_TRUE(std::isfinite(value)) << "case " << i << " step " << step;
            EXPECT_LT(std::fabs(value - previous), 0.1) << "case " << i << " step " << step;
            previous = value;
        }
        EXPECT_EQ(e.evaluate(1.0), 1.0);
    }
}

TEST(EnvelopeEvaluation, NonFiniteTimesAndValuesNeitherCrashNorHang) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Envelope e = envelopeOf({key(0, 0), key(1, 2, Shape::Bezier), key(inf, 5)});
    EXPECT_TRUE(std::isnan(e.evaluate(nan)));
    EXPECT_EQ(e.evaluate(inf), 5.0);
    EXPECT_EQ(e.evaluate(-inf), 0.0);
    EXPECT_EQ(e.evaluate(10.0), 2.0) << "a span of infinite length holds its first key";
    EXPECT_EQ(e.addKey(nan, 1.0), nullptr) << "a time that is not a number has no place";
    EXPECT_EQ(e.size(), 3u);
    Envelope values = envelopeOf({key(0, nan), key(1, inf), key(2, 0)});
    (void)values.evaluate(0.5);
    (void)values.evaluate(1.5);
}

// ---- Key storage --------------------------------------------------------------------------

TEST(EnvelopeKeys, AddKeepsTimeOrderAndLinksNeighbours) {
    Envelope e;
    Envelope::Node* b = e.addKey(2.0, 20.0);
    Envelope::Node* a = e.addKey(1.0, 10.0);
    Envelope::Node* c = e.addKey(3.0, 30.0);
    EXPECT_EQ(e.first(), a);
    EXPECT_EQ(e.last(), c);
    EXPECT_EQ(Envelope::next(a), b);
    EXPECT_EQ(Envelope::next(b), c);
    EXPECT_EQ(Envelope::next(c), nullptr);
    EXPECT_EQ(Envelope::previous(c), b);
    EXPECT_EQ(Envelope::previous(a), nullptr);
    EXPECT_EQ(e.keyAt(2.0), b);
    EXPECT_EQ(e.keyAt(std::nextafter(2.0, 3.0)), nullptr) << "times match exactly";
    EXPECT_EQ(e.size(), 3u);
}

TEST(EnvelopeKeys, AddingAtAnExistingTimeReplacesOnlyTheValue) {
    Envelope e;
    KeyData k = key(1.0, 5.0, Shape::Bezier, {1, 2, 3, 4});
    k.tension = 0.5;
    Envelope::Node* node = e.addKey(k);
    EXPECT_EQ(e.addKey(1.0, 9.0), node);
    KeyData expected = k;
    expected.value = 9.0;
    EXPECT_EQ(Envelope::data(node), expected);
    // Adding a whole key at that time replaces every attribute, still in the same node.
    EXPECT_EQ(e.addKey(key(1.0, 2.0)), node);
    EXPECT_EQ(Envelope::data(node), key(1.0, 2.0));
    EXPECT_EQ(e.size(), 1u);
}

// A key's attributes besides time, value and shape are kept aside only while one is not zero:
// every change of them reads back bit for bit (a -0 as -0), and setData leaves the time alone.
TEST(EnvelopeKeys, EveryAttributeReadsBackAsSetBitForBit) {
    auto bits = [](const KeyData& k) {
        std::vector<uint64_t> all = {std::bit_cast<uint64_t>(k.time),
                                     std::bit_cast<uint64_t>(k.value),
                                     static_cast<uint64_t>(static_cast<uint32_t>(k.shape)),
                                     std::bit_cast<uint64_t>(k.tension),
                                     std::bit_cast<uint64_t>(k.continuity),
                                     std::bit_cast<uint64_t>(k.bias)};
        for (double p : k.params) {
            all.push_back(std::bit_cast<uint64_t>(p));
        }
        return all;
    };
    KeyData negativeZero = tcbKey(1.0, 2.0, 0.0, -0.0, 0.0);
    KeyData plain = key(1.0, -3.0, Shape::Linear);
    KeyData everything = tcbKey(1.0, 4.0, 0.25, -0.5, 1.0);
    everything.shape = 77;  // not a shape the host knows: kept as given
    everything.params = {1.0, -0.0, 3.0, -4.0};
    Envelope e;
    Envelope::Node* node = e.addKey(negativeZero);
    for (const KeyData& k : {negativeZero, plain, everything, plain, negativeZero}) {
        KeyData moved = k;
        moved.time = 9.0;  // not read: only moveKey changes a time
        Envelope::setData(node, moved);
        EXPECT_EQ(bits(Envelope::data(node)), bits(k));
    }
    EXPECT_EQ(e.keyAt(1.0), node);
}

TEST(EnvelopeKeys, RemovedAndForeignKeysAreNotContained) {
    Envelope e;
    Envelope other;
    Envelope::Node* a = e.addKey(1.0, 1.0);
    Envelope::Node* b = e.addKey(2.0, 2.0);
    Envelope::Node* c = e.addKey(3.0, 3.0);
    Envelope::Node* foreign = other.addKey(2.0, 2.0);
    EXPECT_TRUE(e.contains(b));
    EXPECT_FALSE(e.contains(foreign));
    EXPECT_FALSE(e.contains(nullptr));
    EXPECT_FALSE(e.removeKey(foreign));
    EXPECT_EQ(other.size(), 1u);
    // An address inside a key node is no key; nor is a key of an envelope that is gone, and
    // telling so must not read its freed memory (the sanitizer builds check that).
    const auto* inside =
        reinterpret_cast<const Envelope::Node*>(reinterpret_cast<uintptr_t>(b) + 8);
    EXPECT_FALSE(e.contains(inside));
    const Envelope::Node* gone = nullptr;
    {
        Envelope temporary;
        for (int i = 0; i < 20; ++i)
            gone = temporary.addKey(i, 0.0);
    }
    EXPECT_FALSE(e.contains(gone));

    EXPECT_TRUE(e.removeKey(b));
    EXPECT_FALSE(e.contains(b));
    EXPECT_FALSE(e.removeKey(b)) << "a second removal of the same key changes nothing";
    EXPECT_EQ(Envelope::next(a), c);
    EXPECT_EQ(Envelope::previous(c), a);
    EXPECT_EQ(e.keyAt(2.0), nullptr);
    // New keys do not bring the removed handle back to life.
    for (int i = 0; i < 100; ++i) {
        Envelope::Node* temporary = e.addKey(10.0 + i, 0.0);
        EXPECT_NE(temporary, b);
        e.removeKey(temporary);
    }
    EXPECT_FALSE(e.contains(b));
    // Removing the ends relinks the list.
    EXPECT_TRUE(e.removeKey(a));
    EXPECT_TRUE(e.removeKey(c));
    EXPECT_EQ(e.first(), nullptr);
    EXPECT_EQ(e.last(), nullptr);
    EXPECT_TRUE(e.empty());
}

TEST(EnvelopeKeys, MovingAKeyKeepsTheOrderAndReplacesAKeyAtTheNewTime) {
    Envelope e;
    Envelope::Node* a = e.addKey(1.0, 1.0);
    Envelope::Node* b = e.addKey(2.0, 2.0);
    Envelope::Node* c = e.addKey(3.0, 3.0);
    EXPECT_EQ(e.moveKey(a, 2.5), a);
    EXPECT_EQ(e.first(), b);
    EXPECT_EQ(Envelope::next(b), a);
    EXPECT_EQ(Envelope::next(a), c);
    EXPECT_EQ(Envelope::data(a).time, 2.5);
    EXPECT_EQ(e.keyAt(1.0), nullptr);
    EXPECT_EQ(e.keyAt(2.5), a);

    // Onto an occupied time: the moved key survives with its own value, the other goes.
    EXPECT_EQ(e.moveKey(a, 3.0), a);
    EXPECT_FALSE(e.contains(c));
    EXPECT_EQ(e.size(), 2u);
    EXPECT_EQ(e.last(), a);
    EXPECT_EQ(Envelope::data(a).value, 1.0);
    EXPECT_EQ(e.moveKey(a, 3.0), a) << "moving to its own time changes nothing";

    EXPECT_EQ(e.moveKey(c, 0.0), nullptr) << "a removed key cannot be moved";
    EXPECT_EQ(e.moveKey(b, std::numeric_limits<double>::quiet_NaN()), nullptr);
    EXPECT_EQ(e.first(), b);
    EXPECT_EQ(e.size(), 2u);
}

TEST(EnvelopeKeys, SetKeysAndKeysRoundTripInTimeOrder) {
    Envelope e;
    e.addKey(9.0, 9.0);
    const std::vector<KeyData> keys = {key(2, 1, Shape::Linear),
                                       key(-1, 4, Shape::Bezier, {1, 2, 3, 4}),
                                       key(0.5, 2, Shape::Stepped)};
    e.setKeys(keys);
    EXPECT_EQ(e.keys(), (std::vector<KeyData>{keys[1], keys[2], keys[0]}));
    e.clear();
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(e.first(), nullptr);

    // A moved envelope keeps its keys and handles; the one moved from is left empty and usable.
    Envelope::Node* node = e.addKey(1.0, 1.0);
    Envelope moved(std::move(e));
    EXPECT_TRUE(moved.contains(node));
    EXPECT_EQ(moved.keyAt(1.0), node);
    EXPECT_TRUE(e.empty());
    EXPECT_NE(e.addKey(2.0, 2.0), nullptr);
    EXPECT_EQ(e.size(), 1u);
}

}  // namespace

// Thousands of keys added, replaced, moved and removed in a random order, against an ordered
// map of the same times: the index splits and drops its runs of entries as it grows and
// shrinks, and every answer (keyAt, the linked order, the first key after a time through
// evaluate) must stay the map's.
// One edit of an envelope and of the ordered map that models it: `kind` 0 adds `added` (a key
// already at its time keeps its node), 1 removes the key at `time` (when there is one), 2 moves
// the first key to a time between frames.
void editLikeModel(Envelope& e, std::map<double, Envelope::Node*>& model, int kind, double time,
                   const KeyData& added, std::mt19937& random) {
    if (kind == 0) {
        Envelope::Node* node = e.addKey(added);
        ASSERT_EQ(model.emplace(time, node).first->second, node)
            << "an existing key keeps its node";
    } else if (kind == 1) {
        Envelope::Node* node = e.keyAt(time);
        const auto it = model.find(time);
        ASSERT_EQ(node, it != model.end() ? it->second : nullptr);
        if (node != nullptr) {
            ASSERT_TRUE(e.removeKey(node));
            ASSERT_FALSE(e.contains(node));
            model.erase(it);
        }
    } else if (!model.empty()) {
        Envelope::Node* node = model.begin()->second;
        const double to = std::uniform_int_distribution<int>(-600, 600)(random) / 24.0 + 0.5 / 24.0;
        model.erase(model.begin());
        model[to] = node;
        ASSERT_EQ(e.moveKey(node, to), node);
    }
}

TEST(EnvelopeKeys, ManyKeysInRandomOrderKeepTheOrderOfAnOrderedMap) {
    Envelope e;
    std::map<double, Envelope::Node*> model;
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> frame(-600, 600);
    std::uniform_int_distribution<int> operation(0, 9);
    const auto checkAgainstModel = [&](int step) {
        ASSERT_EQ(e.size(), model.size()) << "step " << step;
        const Envelope::Node* node = e.first();
        for (const auto& [time, expected] : model) {
            ASSERT_EQ(node, expected) << "step " << step << ", time " << time;
            ASSERT_EQ(Envelope::data(node).time, time);
            node = Envelope::next(node);
        }
        ASSERT_EQ(node, nullptr);
        ASSERT_EQ(e.last(), model.empty() ? nullptr : model.rbegin()->second);
    };
    for (int step = 0; step < 40000; ++step) {
        const double time = frame(random) / 24.0;
        const int op = operation(random);
        // Growth first, then mostly removal, so that runs are split and also emptied.
        const bool growing = step < 20000;
        const int kind = op < (growing ? 7 : 2) ? 0 : op < 9 ? 1 : 2;
        ASSERT_NO_FATAL_FAILURE(
            editLikeModel(e, model, kind, time, key(time, step, Shape::Stepped), random));
        if (step % 997 == 0)
            checkAgainstModel(step);
        if (!model.empty() && step % 3 == 0) {
            // Stepped keys hold their value up to the next key: the curve at any time reads
            // the last key at or before it, found through the index's first key after it.
            const double at = (2 * frame(random) + 1) / 48.0;  // between frames
            auto after = model.upper_bound(at);
            const Envelope::Node* expected =
                after == model.begin() ? after->second : std::prev(after)->second;
            ASSERT_EQ(e.evaluate(at), Envelope::data(expected).value) << "time " << at;
        }
    }
    checkAgainstModel(-1);
    // -0 and +0 are one time.
    Envelope zero;
    Envelope::Node* node = zero.addKey(0.0, 1.0);
    EXPECT_EQ(zero.addKey(-0.0, 2.0), node);
    EXPECT_EQ(zero.keyAt(-0.0), node);
    EXPECT_EQ(zero.size(), 1u);
    e.clear();
    EXPECT_TRUE(e.empty());
}

TEST(EnvelopeKeys, FewKeysKeepTheOrderWhetherReservedOrNot) {
    // Around the few keys an envelope finds by walking its list and the index it makes past
    // them: made with and without room reserved, keys added, found, moved and removed at random.
    for (const int reserved : {-1, 1, 2, 8, 9, 40}) {
        SCOPED_TRACE("reserved " + std::to_string(reserved));
        Envelope e;
        if (reserved >= 0)
            e.reserve(static_cast<size_t>(reserved));
        std::map<double, Envelope::Node*> model;
        std::mt19937 random(static_cast<unsigned>(reserved + 100));
        std::uniform_int_distribution<int> frame(-6, 6);
        std::uniform_int_distribution<int> operation(0, 9);
        for (int step = 0; step < 3000; ++step) {
            const double time = frame(random) / 24.0;
            const int op = operation(random);
            ASSERT_NO_FATAL_FAILURE(editLikeModel(e, model,
                                                  op < 5   ? 0
                                                  : op < 8 ? 1
                                                           : 2,
                                                  time, key(time, step, Shape::Linear), random));
            ASSERT_EQ(e.size(), model.size());
            const Envelope::Node* node = e.first();
            for (const auto& [time, expected] : model) {
                ASSERT_EQ(node, expected) << "step " << step;
                ASSERT_TRUE(e.contains(node));
                node = Envelope::next(node);
            }
            ASSERT_EQ(node, nullptr);
            ASSERT_EQ(e.last(), model.empty() ? nullptr : model.rbegin()->second);
            if (model.size() >= 2) {
                // Linear between the two keys around a time between frames.
                const double at = (2 * frame(random) + 1) / 48.0;
                const auto after = model.upper_bound(at);
                if (after != model.begin() && after != model.end()) {
                    const KeyData a = Envelope::data(std::prev(after)->second);
                    const KeyData b = Envelope::data(after->second);
                    const double expected =
                        a.value + (b.value - a.value) * ((at - a.time) / (b.time - a.time));
                    ASSERT_EQ(e.evaluate(at), expected) << "time " << at;
                }
            }
        }
    }
}
