// Scene files: a read-write-read round trip keeps every field and every double exactly, and
// malformed files are refused with the path of the bad value, leaving the scene untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/formats/json/json_number_text.h"
#include "sim/formats/scene_file.h"
#include "sim/formats/scene_rules.h"

namespace {

// Every field of a scene that the file carries, compared exactly (doubles by their bits).
void expectSameScene(const sim::Scene& a, const sim::Scene& b) {
    // Comparing bits tells -0.0 from 0.0, which == does not, and lets a NaN equal itself.
    auto same = [](double x, double y) {
        return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
    };
    EXPECT_TRUE(same(a.frameRate, b.frameRate));
    EXPECT_TRUE(same(a.currentTime, b.currentTime));
    EXPECT_EQ(a.previewFirstFrame, b.previewFirstFrame);
    EXPECT_EQ(a.previewLastFrame, b.previewLastFrame);
    EXPECT_EQ(a.dynamicUpdate, b.dynamicUpdate);
    EXPECT_EQ(a.build, b.build);
    EXPECT_EQ(a.desktopWidth, b.desktopWidth);
    EXPECT_EQ(a.desktopHeight, b.desktopHeight);
    EXPECT_EQ(a.selection, b.selection);
    // The size checks are assertions because the loops index both scenes together. In a helper a
    // failed assertion leaves only the helper, so the calling test goes on.
    ASSERT_EQ(a.items().size(), b.items().size());
    for (size_t i = 0; i < a.items().size(); ++i) {
        const sim::Item& x = a.items()[i];
        const sim::Item& y = b.items()[i];
        SCOPED_TRACE(x.name);
        // Ids have to match as well, so reading must end with the same id for the item at the same
        // place. The owner and the selection are compared directly and depend on that.
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.nullName, y.nullName);
        EXPECT_EQ(x.altName, y.altName);
        EXPECT_EQ(x.nameSelector, y.nameSelector);
        EXPECT_EQ(x.owner, y.owner);
        EXPECT_EQ(x.groupLength, y.groupLength);
        EXPECT_EQ(x.lockMasks, y.lockMasks);
        ASSERT_EQ(x.channelCount(), y.channelCount());
        for (size_t slot = 0; slot < x.channelCount(); ++slot) {
            const auto& cx = x.channels[slot];
            const auto& cy = y.channels[slot];
            // A null envelope is a state of its own, not the same as an envelope without keys, so
            // the key comparison below would not notice its loss.
            EXPECT_EQ(cx.nullEnvelope, cy.nullEnvelope);
            EXPECT_EQ(cx.envelope.keyable, cy.envelope.keyable);
            const auto kx = cx.envelope.keys();
            const auto ky = cy.envelope.keys();
            ASSERT_EQ(kx.size(), ky.size()) << sim::channelName(static_cast<int>(slot));
            for (size_t k = 0; k < kx.size(); ++k) {
                EXPECT_TRUE(same(kx[k].time, ky[k].time));
                EXPECT_TRUE(same(kx[k].value, ky[k].value));
                EXPECT_EQ(kx[k].shape, ky[k].shape);
                EXPECT_TRUE(same(kx[k].tension, ky[k].tension));
                EXPECT_TRUE(same(kx[k].continuity, ky[k].continuity));
                EXPECT_TRUE(same(kx[k].bias, ky[k].bias));
                // All four parameters are compared whatever the shape, so a writer may not drop
                // them for a shape that has no use for them.
                for (size_t p = 0; p < 4; ++p) {
                    EXPECT_TRUE(same(kx[k].params[p], ky[k].params[p]));
                }
            }
        }
        // The index `t` does two jobs: it picks the group of limits, and after the inner loop it
        // is the component of the two initial vectors.
        for (size_t t = 0; t < 3; ++t) {
            for (size_t axis = 0; axis < 3; ++axis) {
                EXPECT_EQ(x.limits[t][axis].enabled, y.limits[t][axis].enabled);
                // The bounds are compared even when the limit is off, so switching one off must
                // not lose its numbers.
                EXPECT_TRUE(same(x.limits[t][axis].min, y.limits[t][axis].min));
                EXPECT_TRUE(same(x.limits[t][axis].max, y.limits[t][axis].max));
            }
            EXPECT_TRUE(same(x.initialPosition[t], y.initialPosition[t]));
            EXPECT_TRUE(same(x.initialRotation[t], y.initialRotation[t]));
        }
    }
}

sim::Scene roundTrip(const sim::Scene& scene) {
    std::string text;
    std::string error;
    // Expectations are used since an assertion cannot return from a function with a result. After
    // a failure the caller still gets a scene, possibly an empty one, and its own comparison fails
    // too.
    EXPECT_TRUE(sim::formatScene(scene, text, &error)) << error;
    sim::Scene back;
    EXPECT_TRUE(sim::parseScene(text, back, &error)) << error << "\n" << text;
    return back;
}

// A scene that uses every field, with doubles that are easy to lose: thirds, a negative zero,
// tiny and huge magnitudes, and radians that no double number of degrees gives back exactly.
sim::Scene everyFieldScene() {
    sim::Scene scene;
    scene.frameRate = 24.0;
    // Built as frame times the reciprocal of the rate, the same form in which the reader is
    // expected to turn frames into times, so that both round alike.
    scene.currentTime = 7.0 * (1.0 / 24.0);
    scene.previewFirstFrame = -12;
    scene.previewLastFrame = 480;
    scene.dynamicUpdate = 2;
    scene.build = 1539;
    scene.desktopWidth = 2560;
    scene.desktopHeight = 1440;

    // The references returned by the add calls are used again after later additions, down to the
    // selection at the end, so a scene must keep its items in place as it grows.
    sim::Item& body = scene.addObject("Body");
    body.altName = "Body alt";
    body.nameSelector = 0;
    // The time 0.1 + 0.2 is 0.30000000000000004, about frame 7.2 at rate 24, so no whole frame
    // stands for it. The -0.0, 1e-300 and 5e-324, the smallest positive double, test signs and
    // tiny magnitudes.
    body.envelope(sim::X).addKey(
        {0.1 + 0.2, -0.0, 1, 0.5, -0.25, 1e-300, {1.0 / 3, 2e300, -0.0, 5e-324}});
    // At rate 24 the time 1/3 is frame 8, so this envelope mixes a key on a whole frame with one
    // between frames.
    body.envelope(sim::X).addKey({1.0 / 3.0, 1.0 / 7.0, 5, 0, 0, 0, {-0.1, 0.2, 0.3, -0.4}});
    body.envelope(sim::SZ).addKey({13 * (1.0 / 24.0), 1.0, 7, 0, 0, 0, {}});  // unknown shape code
    // This channel has no keys, so a writer that skips channels merely for being empty would lose
    // the flag.
    body.channels[sim::Y].envelope.keyable = 0;
    body.limits[sim::Position][0] = {true, -1.5, 2.25};
    body.lockMasks = {5, 2, 7};

    // Added between Body and its bone so that the bone does not directly follow its owner.
    // Ownership must come from the file's owner field, not from the position.
    sim::Item& other = scene.addObject("Rig2");
    sim::Item& arm = scene.addBone(body.id, "Arm_L");
    arm.initialPosition = {0.2, 1.4, -0.0};
    // One double below pi/2: rounding it to 90 degrees would read back as its neighbour, a
    // different radian value.
    arm.initialRotation = {std::nextafter(std::numbers::pi / 2, 0.0), -0.1, 1e-9};
    arm.limits[sim::Rotation][0] = {true, -std::numbers::pi / 3,
                                    std::nextafter(std::numbers::pi / 5, 4.0)};
    // Switched off but holding a -0.0, so both the bounds of an inactive limit and the sign of
    // zero have to survive.
    arm.limits[sim::Rotation][2] = {false, -0.0, 0.0};
    arm.envelope(sim::H).addKey(0.5, 0.8);
    // The same bone name under another object: referenced as OWNER/BONE.
    sim::Item& otherArm = scene.addBone(other.id, "Arm_L");
    // The item keeps its real name while nullName is set, so the flag must be stored beside the
    // name and not replace it.
    otherArm.nullName = true;
    otherArm.groupLength = 4;
    otherArm.channels[sim::P].nullEnvelope = true;

    scene.addLight("Key Light").envelope(sim::H).addKey(2.0, -3.0);
    sim::Item& camera = scene.addNoScaleItem("Camera");
    camera.envelope(sim::Z).addKey(-1.0, -5.0);
    // An item without scale channels still has scale limits, so the limits cannot be skipped along
    // with the channels.
    camera.limits[sim::Scale][1] = {true, 0.5, 2.0};

    // Not in item order, and with both bones named "Arm_L", so each of these must be written with
    // its owner to be found again.
    scene.selection = {otherArm.id, camera.id, arm.id};
    return scene;
}

TEST(SceneFile, RoundTripKeepsEveryFieldAndEveryDouble) {
    const sim::Scene original = everyFieldScene();
    const sim::Scene once = roundTrip(original);
    expectSameScene(original, once);
    // The second trip starts from a scene that was read, not built by hand, and so shows that
    // reading leaves nothing behind that writing treats differently.
    expectSameScene(once, roundTrip(once));
}

TEST(SceneFile, ExampleRigRoundTrips) {
    sim::Scene rig;
    std::string error;
    ASSERT_TRUE(sim::loadSceneFile(FENNRAKE_EXAMPLE_RIG, rig, &error)) << error;
    // Asserted because the pointer is dereferenced right after.
    ASSERT_NE(rig.findByName("Arm_L"), nullptr);
    // Degrees in the file become radians in the scene.
    const sim::Item& arm = *rig.findByName("Arm_L");
    EXPECT_TRUE(arm.limits[sim::Rotation][0].enabled);
    // Allows a difference of a few units in the last place from pi/2, whereas the round trip below
    // must match to the bit.
    EXPECT_DOUBLE_EQ(arm.limits[sim::Rotation][0].max, std::numbers::pi / 2);
    expectSameScene(rig, roundTrip(rig));
}

// Degrees read back to the very radians they were written from, including values no number
// of degrees reaches (those are written in radians instead).
TEST(SceneFile, RotationsSurviveDegreesExactly) {
    // The fixed seed repeats the same angles on each run with the same library, so a failure can
    // be reproduced and the count at the end does not depend on luck.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> angle(-10.0, 10.0);
    int unreachable = 0;
    for (int i = 0; i < 20000; ++i) {
        const double radians = angle(random);
        bool exact = false;
        // Some radians have no matching degrees because the steps are too coarse. Near 1.9
        // radians, about 109 degrees, neighbouring degrees lie 2^-46 apart, which is about
        // 2.48e-16 in radians, while neighbouring radians are 2.22e-16 apart, so some are jumped
        // over.
        const double degrees = sim::radiansToDegrees(radians, &exact);
        if (exact) {
            // Plain equality, without tolerance: when `exact` is reported, the conversion back
            // must land on the same double.
            ASSERT_EQ(sim::degreesToRadians(degrees), radians);
        } else {
            ++unreachable;
        }
        sim::Scene scene;
        sim::Item& bone = scene.addBone(scene.addObject("O").id, "B");
        bone.initialRotation = {radians, -radians, radians / 3};
        const sim::Scene back = roundTrip(scene);
        // Item 1 is the bone, since its object was added first. The whole trip must hold for
        // unreachable angles too, which the check above leaves out.
        ASSERT_EQ(back.items()[1].initialRotation, bone.initialRotation);
    }
    // A few radians really cannot be reached; the radians form covers them.
    EXPECT_GT(unreachable, 0);
}

// Written in pieces, a scene larger than a piece comes out as the same bytes as written whole; a
// sink that fails stops the writing, and the error is left to the sink.
TEST(SceneFile, WrittenInPiecesGivesTheSameBytes) {
    sim::Scene scene = everyFieldScene();
    sim::Envelope& many = scene.addObject("Many").envelope(sim::X);
    // Enough keys to make the text longer than one piece; with a small scene the sink would be
    // called once and no seam would be tested.
    for (int k = 0; k < 100000; ++k) {
        many.addKey(k / 30.0, k * 0.001);
    }
    // Something has to follow the large item, so that text written after the seams is compared as
    // well.
    scene.addObject("After").envelope(sim::Y).addKey(0.0, 2.0);
    std::string whole;
    std::string error;
    ASSERT_TRUE(sim::formatScene(scene, whole, &error)) << error;
    std::string joined;
    size_t pieces = 0;
    ASSERT_TRUE(sim::formatScene(
        scene,
        [&](std::string_view piece) {
            // The piece is copied during the call and the view is not kept. Returning true asks
            // for the next piece.
            joined.append(piece);
            ++pieces;
            return true;
        },
        &error))
        << error;
    EXPECT_EQ(joined, whole);
    EXPECT_GT(pieces, 1u);
    // A marker text rather than an empty string: it shows that the writer neither sets nor clears
    // the error when the sink is what failed.
    std::string untouched = "unchanged";
    EXPECT_FALSE(sim::formatScene(
        scene, [](std::string_view) { return false; }, &untouched));
    EXPECT_EQ(untouched, "unchanged");
}

// Written, read and written again, a scene comes out byte for byte the same; attributes at their
// default are left out of the text, and set ones are written.
TEST(SceneFile, WrittenTwiceIsByteIdenticalAndLeavesOutDefaults) {
    std::string first;
    std::string second;
    std::string error;
    ASSERT_TRUE(sim::formatScene(everyFieldScene(), first, &error)) << error;
    sim::Scene back;
    ASSERT_TRUE(sim::parseScene(first, back, &error)) << error;
    ASSERT_TRUE(sim::formatScene(back, second, &error)) << error;
    // Comparing text catches what comparing scenes cannot, such as the same number spelled in two
    // ways or a default written only once.
    EXPECT_EQ(first, second);

    sim::Scene plain;
    plain.addObject("Plain").envelope(sim::X).addKey(0.0, 1.0);  // TCB, no tension
    plain.addBone(plain.items()[0].id, "Bone");                  // zero initial vectors
    // The one key with attributes that are not defaults. Its time 1.0 must come out as frame 30,
    // from the rate of a scene whose frameRate was left alone.
    plain.items()[0].envelope(sim::Y).addKey({1.0, 2.0, KeyShapeLinear, 0.5, 0, 0, {}});
    std::string text;
    ASSERT_TRUE(sim::formatScene(plain, text, &error)) << error;
    // These are plain substring searches over the whole text, so no item of this scene may have a
    // name containing one of them. The shape is searched with its value because the Linear key
    // does write a "shape" field.
    for (const char* absent :
         {"\"shape\": \"TCB\"", "continuity", "bias", "params", "initialPosition",
          "initialRotation", "previewRange", "dynamicUpdate", "\"build\"", "desktop", "currentTime",
          "currentFrame", "selection", "limits", "locks", "hostFaults", "nameSelector",
          "altName"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
    }
    for (const char* present : {"\"shape\": \"Linear\"", "\"tension\": 0.5", "\"frame\": 30"}) {
        EXPECT_NE(text.find(present), std::string::npos) << present << "\n" << text;
    }
    // The bone has no channels: it is written without a "channels" member.
    EXPECT_NE(text.find("\"owner\": \"Plain\"\n"), std::string::npos) << text;
}

// Fields in any order: items and their keys by frame before the frame rate they need, the
// selection before the items it names, "kind" last.
TEST(SceneFile, FieldsMayComeInAnyOrder) {
    // The two texts differ in form as well as order: here the keys of B sit in an object under
    // "keys", while the other text gives them as a bare array. Both must read alike.
    const char* const late = R"({"selection": ["B"], "items": [
        {"name": "A", "channels": {"H": [{"value": 1, "frame": 12}]}, "kind": "object"},
        {"owner": "A", "name": "B", "kind": "bone", "channels": {"X": {"keys": [{"frame": 3, "value": 2}]}}}],
        "currentFrame": 6, "frameRate": 24})";
    const char* const early = R"({"frameRate": 24, "currentFrame": 6, "items": [
        {"kind": "object", "name": "A", "channels": {"H": [{"frame": 12, "value": 1}]}},
        {"kind": "bone", "name": "B", "owner": "A", "channels": {"X": [{"frame": 3, "value": 2}]}}],
        "selection": ["B"]})";
    sim::Scene a;
    sim::Scene b;
    std::string error;
    ASSERT_TRUE(sim::parseScene(late, a, &error)) << error;
    ASSERT_TRUE(sim::parseScene(early, b, &error)) << error;
    expectSameScene(a, b);
    // Two scenes could agree and both be wrong, so the times are pinned as well: frame 12 at rate
    // 24 is 0.5 and frame 6 is 0.25, although the rate came last in this text.
    EXPECT_EQ(sim::Envelope::data(a.items()[0].envelope(sim::H).first()).time, 12 * (1.0 / 24));
    EXPECT_EQ(a.currentTime, 6 * (1.0 / 24));
}

// Key values written as short decimals (the form scene files are made of, and the form the
// reader converts without the general algorithm) read as exactly the double std::from_chars gives,
// for every digit count up to past the fast path's reach and every place of the point.
TEST(SceneFile, ANameFoundByWalkingTheItemsIsTheOneTheIndexFinds) {
    // The names are chosen to collide: "A" is an object and a light, "Arm" exists under both
    // objects, "x/y" contains the separator itself, and "Arm2" occurs twice under B, so even
    // "B/Arm2" does not single one out.
    sim::Scene scene;
    const ItemId a = scene.addObject("A").id;
    const ItemId b = scene.addObject("B").id;
    scene.addLight("A");
    scene.addBone(a, "Arm");
    scene.addBone(b, "Arm");
    scene.addBone(a, "Hand");
    scene.addBone(b, "x/y");
    scene.addBone(b, "Arm2");
    scene.addBone(b, "Arm2");
    // Built after the last item is added, so that the index and the walk see the same items.
    const sim::scene_rules::NameIndex index(scene);
    for (const char* name : {"A", "B", "Arm", "A/Arm", "B/Arm", "Hand", "A/Hand", "B/Hand", "C/Arm",
                             "Nobody", "", "/Arm", "A/", "x/y", "B/x/y", "B/Arm2"}) {
        SCOPED_TRACE(name);
        std::string walked;
        std::string indexed;
        EXPECT_EQ(sim::scene_rules::resolveByWalk(scene, name, &walked),
                  index.resolve(name, &indexed));
        // The messages must agree too, so a name that is missing or ambiguous is reported in the
        // same words whichever way it was looked up.
        EXPECT_EQ(walked, indexed);
    }
}

TEST(SceneFile, NumbersAreWrittenAsStdToCharsWritesThem) {
    // The writer's short path for short decimals against std::to_chars, character for
    // character: decimals of every length and number of places, their neighbours, halves at the
    // rounding edges, round numbers where the notations change, angles as the host holds them,
    // and doubles of every bit pattern.
    std::mt19937_64 random(27);
    // Fixed values for the edges: both zeros, powers of ten where the notation may switch,
    // integers around 2^52 and 2^53, and the smallest and largest finite doubles.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.1,
                                  0.3,
                                  1e-4,
                                  1e-3,
                                  1e-5,
                                  1e4,
                                  1e5,
                                  1e6,
                                  1e15,
                                  1e16,
                                  1e21,
                                  1e22,
                                  1e23,
                                  4503599627370496.0,
                                  4503599627370497.0,
                                  9007199254740992.0,
                                  9007199254740993.0,
                                  123456.789,
                                  0.000123,
                                  5e-324,
                                  1.7976931348623157e308};
    for (int i = 0; i < 300000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 17);
        uint64_t m = random() % 100000000000000000ull;
        // Each division drops one digit, so at most `digits` remain. With digits = 3 the loop runs
        // 14 times and leaves 0 to 999; with 2 places, 789 then becomes 7.89.
        for (int d = digits; d < 17; ++d) {
            m /= 10;
        }
        const int places = static_cast<int>(random() % 13);
        double value = static_cast<double>(m) / std::pow(10.0, places);
        value = random() % 2 == 0 ? value : -value;
        values.push_back(value);
        // The next double towards 1e300 is usually no short decimal, so it shows whether the short
        // path wrongly takes a value that is merely close to one.
        values.push_back(std::nextafter(value, 1e300));
        values.push_back((static_cast<double>(m) + 0.5) / std::pow(10.0, places));
        values.push_back(static_cast<double>(random() % 4000000 - 2000000) / 1000.0 /
                         57.29577951308232);
        double bits = 0.0;
        // Draws again while the pattern is an infinity or a NaN, since scene files hold only
        // finite numbers.
        do {
            const uint64_t pattern = random();
            std::memcpy(&bits, &pattern, sizeof bits);
        } while (!std::isfinite(bits));
        values.push_back(bits);
    }
    for (const double value : values) {
        // Large enough for both: the shortest text of a double has at most 24 characters, as in
        // -2.2250738585072014e-308. No terminator is written, so the lengths come from the
        // returned end pointers.
        char expected[32];
        char written[32];
        const std::string_view want(expected,
                                    std::to_chars(expected, expected + 32, value).ptr - expected);
        const std::string_view got(written, sim::writing::shortestNumber(written, value) - written);
        ASSERT_EQ(got, want) << "bits " << std::bit_cast<uint64_t>(value);
    }
}

TEST(SceneFile, DecimalValuesReadAsTheNearestDouble) {
    std::mt19937_64 random(7);
    // 9007199254740993 is 2^53 + 1, which no double holds; it lies midway between two and must
    // read as the even one, 9007199254740992. "-0" checks that a zero without a point keeps its
    // sign.
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "0.1",
                                      "-0.0",
                                      "9007199254740993",
                                      "0.3",
                                      "123456789012345.6",
                                      "1.7976931348623157",
                                      "4.9406564584124654"};
    for (int i = 0; i < 4000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 19);
        std::string text = (random() % 2 == 0) ? "-" : "";
        std::string number;
        for (int d = 0; d < digits; ++d) {
            number += static_cast<char>('0' + random() % 10);
        }
        // JSON allows no leading zeros, so "00712" becomes "712". For "000" the search finds
        // nothing, and the limit of size - 1 keeps the last digit, leaving "0" rather than an
        // empty text.
        number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
        // The point may fall anywhere from 0 to the full length: "712" with 1 gives "7.12", with 0
        // it gives "0.712" about half the time, and otherwise the number stays an integer.
        const size_t point = random() % (number.size() + 1);
        if (point > 0 && point < number.size()) {
            number.insert(point, ".");
        } else if (point == 0 && random() % 2 == 0) {
            number = "0." + number;
        }
        texts.push_back(text + number);
    }
    std::string json =
        R"({"frameRate": 24, "items": [{"kind": "object", "name": "A", "channels": {"X": [)";
    for (size_t i = 0; i < texts.size(); ++i) {
        // The index serves as the frame, which gives each key a time of its own, as two keys at
        // one time are refused. It also keeps the keys in the order of the texts, so the index
        // finds the matching pair later.
        json += (i == 0 ? "" : ", ") + std::string(R"({"frame": )") + std::to_string(i) +
                R"(, "value": )" + texts[i] + "}";
    }
    json += "]}}]}";
    sim::Scene scene;
    std::string error;
    ASSERT_TRUE(sim::parseScene(json, scene, &error)) << error;
    const std::vector<sim::KeyData> keys = scene.items()[0].channels[sim::X].envelope.keys();
    ASSERT_EQ(keys.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        double expected = 0.0;
        std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), expected);
        // Compared by bits, so that "-0" and "-0.0" must give a negative zero and being one unit
        // off is a failure.
        EXPECT_EQ(std::bit_cast<uint64_t>(keys[i].value), std::bit_cast<uint64_t>(expected))
            << texts[i];
    }
}

struct BadScene {
    const char* text;
    const char* where;  // expected start of the error
    const char* what;   // expected part of the error
};

// Errors of syntax are located by line and column, errors of content by the path of the value. The
// first text has 28 characters, so its end is reported at column 29; 1e999 is reported where it
// begins, at column 15.
const BadScene kBadScenes[] = {
    {R"({"frameRate": 30, "items": [)", "line 1, column 29", "unexpected end of input"},
    {"{\"frameRate\": 30,\n \"items\": [}]", "line 2, column 12", "syntax error"},
    {R"({"items": []})", "(top level)", "missing field 'frameRate'"},
    {R"({"frameRate": 0, "items": []})", "frameRate", "above 0"},
    {R"({"frameRate": 1e999, "items": []})", "line 1, column 15", "not finite (1e999)"},
    {R"({"frameRate": "30", "items": []})", "frameRate", "expected a number, found a string"},
    {R"({"frameRate": 30, "items": {}})", "items", "expected an array"},
    {R"({"frameRate": 30, "frameRat": 3, "items": []})", "frameRat", "unknown field"},
    {R"({"frameRate": 30, "build": 5000, "items": []})", "build", "0 to 4095"},
    {R"({"frameRate": 30, "build": 1.5, "items": []})", "build", "expected an integer"},
    {R"({"frameRate": 30, "currentTime": 1, "currentFrame": 2, "items": []})", "(top level)",
     "not both"},
    {R"({"frameRate": 30, "items": [{"name": "A"}]})", "items[0]", "missing field 'kind'"},
    {R"({"frameRate": 30, "items": [{"kind": "mesh", "name": "A"}]})", "items[0].kind",
     "unknown kind 'mesh'"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": ""}]})", "items[0].name",
     "must not be empty"},
    {R"({"frameRate": 30, "items": [{"kind": "bone", "name": "B", "owner": "Body"}]})",
     "items[0].owner", "no object named 'Body'"},
    {R"({"frameRate": 30, "items": [{"kind": "bone", "name": "B"}]})", "items[0]",
     "missing field 'owner'"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "channels": {"Q": []}}]})",
     "items[0].channels.Q", "unknown channel 'Q'"},
    {R"({"frameRate": 30, "items": [{"kind": "camera", "name": "C", "channels": {"SX": []}}]})",
     "items[0].channels.SX", "no scale channels"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "channels": {"H": [{"frame": 1}]}}]})",
     "items[0].channels.H[0]", "missing field 'value'"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "channels": {"H": [{"frame": 1, "value": 1}, {"frame": 1, "value": 2}]}}]})",
     "items[0].channels.H[1]", "a second key at time"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "channels": {"H": {"keys": [{"time": 0, "value": 1, "shape": "Cubic"}]}}}]})",
     "items[0].channels.H.keys[0].shape", "unknown shape 'Cubic'"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "channels": {"X": [{"time": 0, "value": 1, "params": [1, 2, 3]}]}}]})",
     "items[0].channels.X[0].params", "array of 4 numbers"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "limits": {"H": {"min": "low"}}}]})",
     "items[0].limits.H.min", "expected a number"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "initialRotation": [0, 0, 0]}]})",
     "items[0]", "only bones"},
    {R"({"frameRate": 30, "selection": ["Nobody"], "items": [{"kind": "object", "name": "A"}]})",
     "selection[0]", "no item named 'Nobody'"},
    {R"({"frameRate": 30, "selection": ["A"], "items": [{"kind": "object", "name": "A"}, {"kind": "light", "name": "A"}]})",
     "selection[0]", "ambiguous"},
    {R"({"frameRate": 30, "items": []} x)", "line 1, column 32", "unexpected text after"},
    {"[]", "(top level)", "expected an object, found an array"},
    // A UTF-8 sequence cut short by the end of the file (read past the end under AddressSanitizer
    // when the parser was not given room).
    {"{\"frameRate\": 30, \"items\": [], \"comment\": \"\xf0", "line 1, column 44",
     "unexpected end of input"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "channels": {"X": [{"time": 0, "frame": 0, "value": 1}]}}]})",
     "items[0].channels.X[0]", "not both"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "kind": "light"}]})",
     "items[0].kind", "given twice"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": "A"}, {"kind": "object", "name": "A"}, {"kind": "bone", "name": "B", "owner": "A"}]})",
     "items[2].owner", "ambiguous"},
    {R"({"frameRate": 30, "items": [{"kind": "object", "name": "A"}, {"kind": "bone", "name": "B", "owner": "A"}, {"kind": "object", "name": "A"}]})",
     "items[1].owner", "ambiguous"},
};

TEST(SceneFile, MalformedScenesAreRefusedWithTheirPath) {
    for (const BadScene& bad : kBadScenes) {
        SCOPED_TRACE(bad.text);
        sim::Scene scene;
        // An item to lose: it shows whether a refused file has already cleared or changed the
        // scene passed in.
        scene.addObject("Untouched");
        std::string error;
        EXPECT_FALSE(sim::parseScene(bad.text, scene, &error));
        // The error must start with the place, and the colon closes it: "items[0]" does not pass
        // for an error at "items[0].kind".
        EXPECT_EQ(error.rfind(std::string(bad.where) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(bad.what), std::string::npos) << error;
        // The message has to stay on one line, even for the text that itself spans two.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // All or nothing: the scene passed in is as it was.
        ASSERT_EQ(scene.items().size(), 1u);
        EXPECT_EQ(scene.items()[0].name, "Untouched");
    }
}

TEST(SceneFile, WritingRefusesWhatCannotBeReadBack) {
    sim::Scene scene;
    // The scene accepts the NaN in memory; the refusal comes only on writing, because JSON has no
    // notation for it.
    scene.addObject("A").envelope(sim::X).addKey(0.0, std::numeric_limits<double>::quiet_NaN());
    std::string text;
    std::string error;
    EXPECT_FALSE(sim::formatScene(scene, text, &error));
    // The whole message is fixed here, with the path in the same form as the reader's errors, so
    // the value can be found from either side.
    EXPECT_EQ(error, "items[0].channels.X[0].value: cannot write a non-finite number");
}

}  // namespace
