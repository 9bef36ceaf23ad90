// The value modes run through runKeyingMode on the substitute host's scene; the envelopes are
// checked afterwards.
#include "tests/keying/keying_fixture.h"

namespace keying_test {
namespace {

class ValueModesTest : public KeyingFixture {};

TEST_F(ValueModesTest, SetValueKeysTheTargetsAndAppliesTheShapeToFoundKeysToo) {
    makeItems(2);
    scene.frameRate = 24.0;
    for (int i : {1, 2}) {
        sim::KeyData existing = key(7, 9.0, sim::Shape::Tcb);
        existing.tension = 0.5;
        item(i).envelope(sim::X).setKeys({existing});
    }
    useSettings({.mode = KeyingMode::SetValue, .startFrame = 7});
    prepare();
    target({sim::X, sim::H, sim::SZ});
    context.values[sim::X] = 1.5;
    context.values[sim::H] = -0.25;
    context.values[sim::SZ] = 2.0;
    context.values[sim::Y] = 100.0;  // not a target
    context.keyShape = 3;            // "Linear"
    EXPECT_EQ(run(), 0);
    for (int i : {1, 2}) {
        const auto x = item(i).envelope(sim::X).keys();
        ASSERT_EQ(x.size(), 1u);
        // The comparison is exact, so the expected time is formed as frame times the reciprocal of
        // the rate; 7 / 24 could round to a different last bit.
        EXPECT_EQ(x[0].time, 7 * (1.0 / 24.0));
        EXPECT_EQ(x[0].value, 1.5);
        EXPECT_EQ(x[0].shape, 3);
        EXPECT_EQ(valuesOf(item(i).envelope(sim::H)), std::vector<double>{-0.25});
        EXPECT_EQ(item(i).envelope(sim::H).keys()[0].shape, 3);
        EXPECT_EQ(valuesOf(item(i).envelope(sim::SZ)), std::vector<double>{2.0});
        EXPECT_TRUE(item(i).envelope(sim::Y).empty());
    }
}

TEST_F(ValueModesTest, SetValueWithDefaultShapeKeepsAnExistingKeysShape) {
    makeItems(1);
    sim::KeyData existing = key(3, 9.0, sim::Shape::Bezier);
    existing.params = {1, 2, 3, 4};
    item(1).envelope(sim::Y).setKeys({existing});
    useSettings({.mode = KeyingMode::SetValue, .startFrame = 3});
    prepare();
    target({sim::Y});
    context.values[sim::Y] = 4.0;
    run();
    // Copying the old key and changing just its value makes the whole-key comparison cover time,
    // shape and the four parameters too.
    sim::KeyData expected = existing;
    expected.value = 4.0;
    EXPECT_EQ(item(1).envelope(sim::Y).keys(), std::vector<sim::KeyData>{expected});
}

// The base comes from the envelope at the current time, not at the frame being written. X already
// holds 20 at frame 20, but its base at frame 10 is 10, so the result is 15 and not 25. Y gets a
// new key of 3 + 1 = 4.
TEST_F(ValueModesTest, AddValueAddsToTheCurrentValueAndOnlyShapesNewKeys) {
    makeItems(1);
    // Current frame 10 on a ramp 0..20 gives the base 10; frame 20 already has a Bezier key.
    sim::KeyData end = key(20, 20.0, sim::Shape::Bezier);
    end.params = {-1, -2, 1, 2};
    item(1).envelope(sim::X).setKeys({key(0, 0.0, sim::Shape::Linear), end});
    item(1).envelope(sim::Y).setKeys({key(10, 3.0, sim::Shape::Stepped)});
    scene.currentTime = timeOf(10);
    useSettings({.mode = KeyingMode::AddValue, .startFrame = 20});
    prepare();
    target({sim::X, sim::Y});
    context.values[sim::X] = 5.0;
    context.values[sim::Y] = 1.0;
    context.keyShape = 3;
    // The base must be read before the run, because the run changes the key at frame 20 and with
    // it the ramp that frame 10 is evaluated on.
    const double base = item(1).envelope(sim::X).evaluate(timeOf(10));
    run();
    const auto x = item(1).envelope(sim::X).keys();
    ASSERT_EQ(x.size(), 2u);
    EXPECT_EQ(x[1].value, base + 5.0);
    EXPECT_EQ(x[1].shape, 5) << "an existing key keeps its shape";
    EXPECT_EQ(x[1].params, end.params);
    const auto y = item(1).envelope(sim::Y).keys();
    ASSERT_EQ(y.size(), 2u);
    EXPECT_EQ(y[1].time, timeOf(20));
    EXPECT_EQ(y[1].value, 4.0) << "the key at the current time gives the base";
    EXPECT_EQ(y[1].shape, 3) << "a new key takes the dialog's shape";
}

// An item's value is the amount times its distance from the end of the selection: with four items
// and 5.0, I1 gets 3 * 5 = 15, while I4 has distance 0 and gets no key. includeSelf counts the
// item itself as well, so the factors become 4, 3, 2, 1.
TEST_F(ValueModesTest, AddExtraMultipliesFromTheLastItemBackward) {
    struct Case {
        int items;
        bool includeSelf;
        std::vector<std::vector<double>> expected;  // X values of I1 .. In
    };
    const Case cases[] = {
        {4, false, {{15.0}, {10.0}, {5.0}, {}}},
        {4, true, {{20.0}, {15.0}, {10.0}, {5.0}}},
        {1, true, {{5.0}}},
        {1, false, {{}}},
    };
    for (const Case& c : cases) {
        // Emptying the scene keeps the keys of the previous case out of this one, so that an empty
        // expected list really means no key was made.
        scene.items().clear();
        makeItems(c.items);
        useSettings({.mode = KeyingMode::AddExtra, .startFrame = 2, .includeSelf = c.includeSelf});
        prepare();
        target({sim::X});
        context.values[sim::X] = 5.0;
        run();
        for (int i = 1; i <= c.items; ++i) {
            EXPECT_EQ(valuesOf(item(i).envelope(sim::X)), c.expected[static_cast<size_t>(i - 1)])
                << c.items << " items, includeSelf " << c.includeSelf << ", item " << i;
        }
    }
}

// Both ends of the range are inclusive: of the keys at -1, 0, 5, 10 and 11, whose values equal
// their frames, the middle three gain 100 and the outer two stay as they are.
TEST_F(ValueModesTest, AddSequenceChangesTheKeysOfTheRangeOnly) {
    makeItems(1);
    keyFrames(item(1), sim::X, {-1, 0, 5, 10, 11});
    // Y: a key a hair before frame 0 still counts.
    item(1).envelope(sim::Y).setKeys({{timeOf(0) - 1e-7, 1.0}, key(5, 2.0)});
    useSettings({.mode = KeyingMode::AddSequence, .startFrame = 0, .endFrame = 10});
    prepare();
    target({sim::X, sim::Y});
    context.values[sim::X] = 100.0;
    context.values[sim::Y] = 10.0;
    const auto xBefore = item(1).envelope(sim::X).keys();
    // The result matches the number of envelopes changed, here X and Y; the first SetValue test
    // expects 0 although keys were written.
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(valuesOf(item(1).envelope(sim::X)), (std::vector<double>{-1, 100, 105, 110, 11}));
    EXPECT_EQ(valuesOf(item(1).envelope(sim::Y)), (std::vector<double>{11.0, 12.0}));
    const auto xAfter = item(1).envelope(sim::X).keys();
    for (size_t i = 0; i < xAfter.size(); ++i) {
        EXPECT_EQ(xAfter[i].time, xBefore[i].time);
        EXPECT_EQ(xAfter[i].shape, xBefore[i].shape);
    }
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(ValueModesTest, AddSequenceWithNoKeyInTheRangeShowsTheNotice) {
    makeItems(2);
    // Neither key lies in 0 to 10, Y is a target without keys, and the second item has none at
    // all, yet a single notice is expected for the whole run rather than one for each envelope.
    keyFrames(item(1), sim::X, {-5, 20});
    useSettings({.mode = KeyingMode::AddSequence, .startFrame = 0, .endFrame = 10});
    prepare();
    target({sim::X, sim::Y});
    context.values[sim::X] = 1.0;
    const auto before = item(1).envelope(sim::X).keys();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(item(1).envelope(sim::X).keys(), before);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].kind, sim::Message::Kind::Notice);
    EXPECT_EQ(host.messages()[0].text,
              fennrake::messageText(fennrake::MessageText::NoValidKey, context.hostBuild));
}

TEST_F(ValueModesTest, AddSequenceLeavesEnvelopesTheHostMarksAsNotEditable) {
    makeItems(1);
    keyFrames(item(1), sim::X, {0, 5});
    keyFrames(item(1), sim::Y, {0, 5});
    item(1).envelope(sim::X).keyable = 0;
    useSettings({.mode = KeyingMode::AddSequence, .startFrame = 0, .endFrame = 10});
    prepare();
    target({sim::X, sim::Y});
    context.values[sim::X] = 1.0;
    context.values[sim::Y] = 1.0;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(valuesOf(item(1).envelope(sim::X)), (std::vector<double>{0, 5}));
    EXPECT_EQ(valuesOf(item(1).envelope(sim::Y)), (std::vector<double>{1, 6}));
}

// The amount grows linearly from 0 at the start frame to its full value at the end frame. At frame
// 5 of 0 to 10 the factor is 0.5, giving 10 * 0.5 = 5 for Y and -4 * 0.5 = -2 for Z.
TEST_F(ValueModesTest, AddSeqExtraRampsTheAmountAcrossTheRange) {
    makeItems(1);
    keyFrames(item(1), sim::X, {-3, -1});  // only before the range: left alone
    item(1).envelope(sim::Y).setKeys({key(0, 0), key(5, 0), key(10, 0)});
    item(1).envelope(sim::Z).setKeys({key(0, 0), key(5, 0), key(10, 0)});
    useSettings({.mode = KeyingMode::AddSeqExtra, .startFrame = 0, .endFrame = 10});
    prepare();
    target({sim::X, sim::Y, sim::Z});
    context.values[sim::X] = 10.0;
    context.values[sim::Y] = 10.0;
    context.values[sim::Z] = -4.0;
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(valuesOf(item(1).envelope(sim::X)), (std::vector<double>{-3, -1}));
    const auto y = valuesOf(item(1).envelope(sim::Y));
    ASSERT_EQ(y.size(), 3u);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_DOUBLE_EQ(y[1], 5.0);
    EXPECT_DOUBLE_EQ(y[2], 10.0);
    const auto z = valuesOf(item(1).envelope(sim::Z));
    EXPECT_DOUBLE_EQ(z[1], -2.0);
    EXPECT_DOUBLE_EQ(z[2], -4.0);
}

TEST_F(ValueModesTest, LimitsHoldValuesOnlyWhenAsked) {
    for (bool applyLimits : {true, false}) {
        scene.items().clear();
        makeItems(1);
        item(1).limits[sim::Position][0] = {true, -1.0, 1.0};
        // Adding 0.5 takes the first key to 1.3, past the upper limit of 1, so it is held at 1.0;
        // the second reaches 0.5 and is inside the limits either way.
        item(1).envelope(sim::X).setKeys({key(0, 0.8), key(4, 0.0)});
        useSettings({.mode = KeyingMode::AddSequence,
                     .startFrame = 0,
                     .endFrame = 4,
                     .applyLimits = applyLimits});
        prepare();
        target({sim::X});
        context.values[sim::X] = 0.5;
        run();
        EXPECT_EQ(valuesOf(item(1).envelope(sim::X)),
                  applyLimits ? (std::vector<double>{1.0, 0.5}) : (std::vector<double>{1.3, 0.5}));

        // The second run keeps the targets of the first and changes just the mode, the frame and
        // the value. Frame 9 follows the keys at 0 and 4, so the new key is the last one.
        useSettings({.mode = KeyingMode::SetValue, .startFrame = 9, .applyLimits = applyLimits});
        context.values[sim::X] = -7.0;
        run();
        EXPECT_EQ(item(1).envelope(sim::X).keys().back().value, applyLimits ? -1.0 : -7.0);
    }
}

// The first item has nine channels, so channelCount is 9, but the last has six: its scale
// slots are not reached and nothing null is handed to the host.
TEST_F(ValueModesTest, SixChannelItemsAmongNineChannelOnesLoseOnlyTheirMissingSlots) {
    scene.addObject("Nine");
    sim::Item& six = scene.addNoScaleItem("Six");
    six.envelope(sim::X).setKeys({key(0, 3.0)});
    scene.select({"Nine", "Six"});
    useSettings({.mode = KeyingMode::SetValue, .startFrame = 1});
    prepare();
    EXPECT_EQ(context.channelCount, 9);
    EXPECT_EQ(context.values[sim::X], 3.0) << "values come from the last item";
    EXPECT_EQ(context.values[sim::SX], 1.0) << "a slot the item lacks is neutral";
    target({sim::X, sim::SX, sim::SY});
    // X is targeted without a new amount, so it still carries the 3.0 that prepare() read; that is
    // why Six ends with 3.0 at both frame 0 and frame 1.
    context.values[sim::SX] = 2.0;
    run();
    EXPECT_EQ(valuesOf(scene.byName("Nine").envelope(sim::SX)), std::vector<double>{2.0});
    EXPECT_EQ(valuesOf(six.envelope(sim::X)), (std::vector<double>{3.0, 3.0}));

    // With the six-channel item first, only six slots are ever read or keyed.
    scene.select({"Six", "Nine"});
    // prepare() has to run again because channelCount and the values follow the selection order:
    // the count comes from the first item, now Six.
    prepare();
    EXPECT_EQ(context.channelCount, 6);
    EXPECT_EQ(context.values[sim::SY], 1.0);
    target({sim::SX});
    context.values[sim::SX] = 5.0;
    run();
    // SX lies past the six counted slots, so the 5.0 is ignored even for the item that has scale,
    // and Nine keeps the 2.0 of the first run.
    EXPECT_EQ(valuesOf(scene.byName("Nine").envelope(sim::SX)), std::vector<double>{2.0});
}

// ---- Limits on every slot, and the end of an Add Sequence range -----------------------------

// Each of the nine slots limited on its own, with every slot set outside that limit: only the
// limited slot is held, at the bound it passed.
TEST_F(ValueModesTest, LimitsHoldEachOfTheNineSlots) {
    struct Case {
        int slot;
        double lo, hi, value, held;
    };
    // The rows must stay in slot order, because the loops below also use cases[s] as the value of
    // slot s.
    const Case cases[] = {
        {sim::X, -1.0, 1.0, 5.0, 1.0},   {sim::Y, -1.0, 1.0, -5.0, -1.0},
        {sim::Z, 0.0, 2.0, 3.0, 2.0},    {sim::H, -0.5, 0.5, 1.0, 0.5},
        {sim::P, -0.5, 0.5, -1.0, -0.5}, {sim::B, 0.25, 0.75, 2.0, 0.75},
        {sim::SX, 0.5, 2.0, 0.1, 0.5},   {sim::SY, 0.5, 2.0, 3.0, 2.0},
        {sim::SZ, 0.5, 2.0, 5.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limited slot " + std::to_string(c.slot));
        scene.items().clear();
        makeItems(1);
        item(1).limits[static_cast<size_t>(c.slot / 3)][static_cast<size_t>(c.slot % 3)] = {
            true, c.lo, c.hi};
        useSettings({.mode = KeyingMode::SetValue, .startFrame = 1, .applyLimits = true});
        prepare();
        for (int s = 0; s < 9; ++s) {
            context.channelTarget[s] = 1;
            context.values[s] = cases[s].value;
        }
        run();
        for (int s = 0; s < 9; ++s) {
            const auto values = valuesOf(item(1).envelope(s));
            ASSERT_EQ(values.size(), 1u) << s;
            if (s != c.slot) {
                EXPECT_EQ(values[0], cases[s].value) << "unlimited slot " << s;
            } else if (s >= sim::H && s <= sim::B) {
                // Rotation limits come rounded through single precision degrees.
                EXPECT_NEAR(values[0], c.held, 1e-6);
            } else {
                EXPECT_EQ(values[0], c.held);
            }
        }
    }
}

// The walk over a range ends at the first key within 2^-23 s of the range's end (0 s here, so
// the distances are exact): a later key, although not past the end, keeps its value.
TEST_F(ValueModesTest, AddSequenceEndsAtTheFirstKeyWithinTheToleranceOfTheEnd) {
    // 2^-23 s is about 1.19e-7 s. A power of two can be subtracted from 0 without rounding, so the
    // first row really lands on the boundary, which belongs to the tolerance.
    const double tolerance = 0x1p-23;
    struct Case {
        const char* name;
        double first, second;  // key times in seconds, both holding 0
        std::vector<double> values;
    };
    const Case cases[] = {
        {"first exactly the tolerance before the end", -tolerance, 0.0, {1, 0}},
        {"both within the tolerance, less than it apart", -1e-7, -0.5e-7, {1, 0}},
        {"first just outside the tolerance", -2 * tolerance, 0.0, {1, 1}},
        {"second past the end", 0.0, 1e-8, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.items().clear();
        makeItems(1);
        // The key at frame -4 is well before the end and supplies the leading 1 of the expected
        // list. The other two are given in seconds, not through key(), which takes a frame.
        item(1).envelope(sim::X).setKeys({key(-4, 0.0), {c.first, 0.0}, {c.second, 0.0}});
        useSettings({.mode = KeyingMode::AddSequence, .startFrame = -10, .endFrame = 0});
        prepare();
        target({sim::X});
        context.values[sim::X] = 1.0;
        EXPECT_EQ(run(), 1);
        std::vector<double> expected = {1};
        expected.insert(expected.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(valuesOf(item(1).envelope(sim::X)), expected);
    }
}

}  // namespace
}  // namespace keying_test
