// Layout's .lws scene files on the substitute host's library: read and written back byte for
// byte, the names and values read, the lines each of the eleven commands changes (through the
// module loaded from disk), the form of changed numbers, and the refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/formats/lws/lws_document.h"
#include "sim/formats/lws/lws_text.h"
#include "sim/formats/scene_file.h"
#include "sim/host.h"
#include "sim/panel.h"
#include "tests/loaded_module_suite.h"

namespace {

// The build defines the macro as the fixtures' directory. Names are joined to it with a "/", so
// the path needs no slash at its end.
const std::string kFixtures = FENNRAKE_LWS_FIXTURES;

// Binary mode keeps CR LF pairs as they stand, which the byte comparisons need. A file that cannot
// be opened gives an empty string and no error, so a caller that must tell the two apart has to
// check for it, as the round-trip test does.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A function that returns a value cannot use ASSERT, so a failed load is only recorded and the
// scene is still returned. Tests that index items or keys afterwards first assert the count or
// rely on the fixture having been read.
sim::Scene loadFixture(const std::string& name) {
    sim::Scene scene;
    std::string error;
    EXPECT_TRUE(sim::loadSceneFile(kFixtures + "/" + name, scene, &error)) << error;
    return scene;
}

// The format defaults to .lws. JSON is asked for where two scenes are to be compared by what they
// hold rather than by how their files were spelled.
std::string written(const sim::Scene& scene, sim::SceneFormat format = sim::SceneFormat::Lws) {
    std::string text;
    std::string error;
    EXPECT_TRUE(sim::formatScene(scene, format, text, &error)) << error;
    return text;
}

// getline drops the LF and makes no extra line after a final one, so "a\n" and "a" both give one
// line. A CR stays at the end of its line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The lines only one side has (marked "-" and "+"), from a longest common subsequence.
std::vector<std::string> changedLines(const std::string& before, const std::string& after) {
    // common[i][j] is the length of the longest common subsequence of a from line i on and b from
    // line j on. The extra last row and column stay 0 and stand for an exhausted side, so the
    // recurrence needs no special case at the ends.
    const std::vector<std::string> a = linesOf(before);
    const std::vector<std::string> b = linesOf(after);
    std::vector<std::vector<uint32_t>> common(a.size() + 1, std::vector<uint32_t>(b.size() + 1));
    // Both loops run backwards because each cell needs the cells at i + 1 and j + 1. Testing
    // before the decrement lets the unsigned index reach 0 and then stop.
    for (size_t i = a.size(); i-- > 0;) {
        for (size_t j = b.size(); j-- > 0;) {
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                        : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::vector<std::string> changed;
    size_t i = 0;
    size_t j = 0;
    // The walk goes forward and drops whichever line keeps the longer common rest. Before A B C
    // and after A C D give "-B", "+D": dropping B leaves C in common (1), dropping C leaves
    // nothing (0). A tie takes the "-" side, so a replaced line shows its old form first. An
    // exhausted side is tested before the table is read one column on.
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            ++i, ++j;
        } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
            changed.push_back("-" + a[i++]);
        } else {
            changed.push_back("+" + b[j++]);
        }
    }
    return changed;
}

// What a command may change: key lines, a key count, lock and limit lines.
bool changeableLine(const std::string& line) {
    // The first character is the "-" or "+" that changedLines puts there, so the line must not be
    // empty: substr(1) would throw. Extraction then skips the indentation of key and count lines.
    std::istringstream words(line.substr(1));
    std::string word;
    words >> word;
    if (word == "Key" || word == "LockedChannels") {
        return true;
    }
    // The length test keeps the subtraction from wrapping around on short words, and it refuses a
    // bare "Limits": a channel prefix has to stand in front, as in HLimits or SYLimits.
    if (word.size() > 6 && word.substr(word.size() - 6) == "Limits") {
        return true;
    }
    // A key count is a line whose first word is all digits, such as "  2". A blank line yields an
    // empty word, for which find_first_not_of also returns npos, so without the first test a blank
    // line would count as changeable.
    return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

// Expects text with bare LF ends; a CR already there would be doubled, turning "\r\n" into
// "\r\r\n".
std::string withCrlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

// Nothing is changed between reading and writing, so spacing, number spelling and line ends must
// all survive. Comparing only the values would let a reformatted file through.
TEST(LwsFile, ReadAndWrittenBackIsByteIdentical) {
    for (const char* name : {"rig.lws", "rig-crlf.lws", "layout6.lws"}) {
        const std::string original = fileText(kFixtures + "/" + name);
        ASSERT_FALSE(original.empty()) << name;
        const sim::Scene scene = loadFixture(name);
        EXPECT_EQ(sim::formatOf(scene), sim::SceneFormat::Lws) << name;
        EXPECT_EQ(written(scene), original) << name;
        // The same through the text entry point, which tells the format by content too.
        sim::Scene again;
        std::string error;
        ASSERT_TRUE(sim::parseScene(original, again, &error)) << name << ": " << error;
        EXPECT_EQ(written(again), original) << name;
    }
    // The CRLF fixture is the LF one with other line ends: both read as the same scene.
    EXPECT_EQ(fileText(kFixtures + "/rig-crlf.lws"), withCrlf(fileText(kFixtures + "/rig.lws")));
    EXPECT_EQ(written(loadFixture("rig-crlf.lws"), sim::SceneFormat::Json),
              written(loadFixture("rig.lws"), sim::SceneFormat::Json));
}

TEST(LwsFile, ItemsTakeLayoutsNamesKindsAndValues) {
    const sim::Scene scene = loadFixture("rig.lws");
    struct Expected {
        int32_t kind;
        const char* name;
    };
    const Expected expected[] = {{ItemKindObject, "Body"},     {ItemKindBone, "Arm_L"},
                                 {ItemKindBone, "Arm_R"},      {ItemKindObject, "Null (1)"},
                                 {ItemKindObject, "Null (2)"}, {ItemKindLight, "Key Light"},
                                 {ItemKindNoScale, "Camera"}};
    // A fatal check, because the loop below indexes items by the expected table's length and later
    // lines use fixed positions up to 6.
    ASSERT_EQ(scene.items().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(scene.items()[i].kind, expected[i].kind) << i;
        EXPECT_EQ(scene.items()[i].name, expected[i].name) << i;
    }
    EXPECT_EQ(scene.frameRate, 24.0);
    // Frame 12 at 24 frames per second is 0.5 s. EXPECT_EQ on doubles allows no tolerance, so here
    // and in the angles below the way the expected value is computed can matter to its last bit.
    EXPECT_EQ(scene.currentTime, 12 * (1.0 / 24.0));
    EXPECT_EQ(scene.previewLastFrame, 48);
    const sim::Item& body = scene.items()[0];
    const sim::Item& armL = scene.items()[1];
    const sim::Item& armR = scene.items()[2];
    // Ownership is held as the owner's id, not as its position in items().
    EXPECT_EQ(armL.owner, body.id);
    EXPECT_EQ(armR.owner, body.id);
    EXPECT_EQ(scene.items()[6].channelCount(), 6u);
    // Key: value, time, shape, tension, continuity, bias, curve parameters 2 and 3.
    const std::vector<sim::KeyData> x = body.envelope(sim::X).keys();
    ASSERT_EQ(x.size(), 2u);
    EXPECT_EQ(x[1].value, 1.25);
    EXPECT_EQ(x[1].time, 0.66666666666666663);
    EXPECT_EQ(x[1].shape, 1);
    EXPECT_EQ(x[1].params[2], -0.17);
    EXPECT_EQ(x[1].params[3], -0.35);
    const std::vector<sim::KeyData> y = body.envelope(sim::Y).keys();
    ASSERT_EQ(y.size(), 3u);  // given out of time order in the file
    // The shapes identify the keys. The file's lines have shapes 2, 4, 3, with the shape 4 key at
    // time 2 in the middle, and keys() must return them by time as 2, 3, 4.
    EXPECT_EQ(y[0].shape, 2);
    EXPECT_EQ(y[1].shape, 3);
    EXPECT_EQ(y[2].shape, 4);
    const std::vector<sim::KeyData> h = body.envelope(sim::H).keys();
    EXPECT_EQ(h[0].tension, 0.5);
    EXPECT_EQ(h[0].continuity, -0.5);
    EXPECT_EQ(h[0].bias, 0.25);
    // A channel without keys gives an empty envelope, not one with a key at a default value.
    EXPECT_TRUE(armR.envelope(sim::Z).empty());
    // Rest vectors (both keywords), limits in degrees, locks by channel bit.
    EXPECT_EQ(armL.initialPosition, (std::array<double, 3>{0.25, 1.5, 0.0}));
    // The file holds degrees and the scene radians: 90 becomes about 1.5708.
    EXPECT_EQ(armL.initialRotation[0], 90 * 3.14159265358979323846 / 180.0);
    EXPECT_EQ(armR.initialRotation[0], -90 * 3.14159265358979323846 / 180.0);
    EXPECT_TRUE(body.limits[sim::Rotation][0].enabled);
    EXPECT_EQ(body.limits[sim::Rotation][0].max, 45 * 3.14159265358979323846 / 180.0);
    EXPECT_TRUE(armL.limits[sim::Position][0].enabled);
    EXPECT_EQ(armL.limits[sim::Position][0].min, -1.0);
    EXPECT_FALSE(armR.limits[sim::Rotation][0].enabled);
    EXPECT_EQ(body.lockMasks, (std::array<int32_t, 3>{0, 0, 0}));  // Layout's bit 12 only
    // The file's single mask is split into one mask each for position, rotation and scale, with
    // bit 0 as the first axis. The 4 in the first is bit 2, the Z position.
    EXPECT_EQ(armL.lockMasks, (std::array<int32_t, 3>{4, 0, 0}));
    const sim::lws::Document* document = sim::lws::documentOf(scene);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->items[1].fileId, 0x40000000u);
    // The scene is a temporary that ends with this statement, so its document is read within the
    // same expression and no pointer to it is kept.
    EXPECT_FALSE(sim::lws::documentOf(loadFixture("layout6.lws"))->items[0].hasFileId);
}

// Each of the eleven commands through the loaded module: the file written back differs only
// in key, count, lock and limit lines, and it reads back as the scene the same command makes
// from the scene's JSON form.
class LwsCommands : public LoadedModuleSuite {};

TEST_F(LwsCommands, EachCommandChangesOnlyItsLines) {
    struct Case {
        const char* command;
        // Handed to select() in this order, which for Limits_Copy is not the order of the file.
        std::vector<const char*> select;
        // Null where no panel script is set. Otherwise it holds one step per line, parsed anew for
        // each of the two scenes.
        const char* script;
    };
    const Case cases[] = {
        {"Tallimorph",
         {"Body", "Null (1)"},
         "choose mode 1\ntype Frame 5\ntoggle A X\nvalue X 2.5\nconfirm\n"},
        {"Reset_Position", {"Arm_L"}, nullptr},
        {"Reset_Rotation", {"Body"}, nullptr},
        {"Reset_Scalling", {"Null (1)"}, nullptr},
        {"Reset_Rotate(HB)", {"Key Light"}, nullptr},
        {"Reset_Init_Pos", {"Arm_L"}, nullptr},
        {"Reset_Init_Rot", {"Arm_R"}, nullptr},
        {"Reset_Init_Scl", {"Null (2)"}, nullptr},
        {"Limits_Copy", {"Arm_R", "Body", "Arm_L"}, nullptr},
        {"Limits_Pair", {"Arm_L", "Arm_R"}, nullptr},
        {"Limits_PairFind", {"Arm_L"}, nullptr},
    };
    const std::string original = fileText(kFixtures + "/rig.lws");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        sim::Scene lws = loadFixture("rig.lws");
        sim::Scene json;
        std::string error;
        // The twin is made before the command runs, so both scenes start from the same content and
        // differ only in the format they came from.
        ASSERT_TRUE(sim::parseScene(written(lws, sim::SceneFormat::Json), json, &error)) << error;
        for (sim::Scene* scene : {&lws, &json}) {
            std::vector<std::string> names(c.select.begin(), c.select.end());
            scene->select(names);
            // The command runs at frame 30, which at 24 frames per second is 1.25 s, away from the
            // fixture's own frame 12. The old time is put back afterwards, so that the move made
            // here cannot show up as a difference in the written texts.
            const double time = scene->currentTime;
            scene->currentTime = 30 * (1.0 / scene->frameRate);
            // The host works on the scene itself, so selection and time are set before it is
            // built. A fresh host for each run keeps the violations of one run out of the next.
            sim::Host host(*scene);
            sim::PanelHost panels(host);
            if (c.script != nullptr) {
                const auto script = sim::DialogScript::parse(c.script, &error);
                ASSERT_TRUE(script.has_value()) << error;
                panels.setScript(*script);
            }
            ASSERT_EQ(module_->run(c.command, host), 0);
            EXPECT_TRUE(host.violations().empty());
            scene->currentTime = time;
            scene->selection.clear();
        }
        const std::string after = written(lws);
        const std::vector<std::string> changed = changedLines(original, after);
        // Without this, a command that did nothing would pass the loop below, which has no lines
        // to object to then.
        EXPECT_FALSE(changed.empty());
        for (const std::string& line : changed) {
            EXPECT_TRUE(changeableLine(line)) << line;
        }
        sim::Scene back;
        ASSERT_TRUE(sim::parseScene(after, back, &error)) << error;
        // A limit that is off has no line, whatever the sign of its zeros.
        for (sim::Item& item : json.items()) {
            for (auto& triple : item.limits) {
                for (sim::AxisLimit& limit : triple) {
                    // -0.0 compares equal to 0.0, so both signs are caught and replaced by the
                    // default record. A limit that is off but holds other numbers is left as it
                    // is, so losing those would still fail the comparison below.
                    if (!limit.enabled && limit.min == 0.0 && limit.max == 0.0) {
                        limit = {};
                    }
                }
            }
        }
        EXPECT_EQ(written(back, sim::SceneFormat::Json), written(json, sim::SceneFormat::Json));
    }
}

TEST(LwsFile, ChangedLinesKeepWhatTheHostHasNoPlaceFor) {
    sim::Scene scene = loadFixture("rig.lws");
    sim::Item& body = scene.items()[0];
    // The first Y key's line ends in a sixth curve number the host does not hold. The channel
    // is written in time order: its key at time 2 moves, its line as the file wrote it.
    sim::Envelope& y = body.envelope(sim::Y);
    // The lambda is called on the spot: it takes the key's present data and changes only the
    // value, so time, shape and curve numbers go back as they were read.
    sim::Envelope::setData(y.first(), [&] {
        sim::KeyData key = sim::Envelope::data(y.first());
        key.value = 2.0 / 3.0;
        return key;
    }());
    // Rotation bit 0 is bit 3 in the file's mask, after the three position bits, so 4096 becomes
    // 4096 + 8 = 4104.
    body.lockMasks[sim::Rotation] = 1;              // H locked: Layout's bit 12 stays
    body.limits[sim::Rotation][0] = {};             // HLimits off: its line goes
    body.limits[sim::Scale][1] = {true, 0.5, 2.0};  // SYLimits on: a line comes
    const std::vector<std::string> changed =
        changedLines(fileText(kFixtures + "/rig.lws"), written(scene));
    // The edited key's line is written anew, so even its untouched 0.1 becomes
    // 0.10000000000000001, while the sixth curve number is carried over. The key that only moves
    // keeps its spelling "1.0 2.0". The lock line shows as removed and added because its number
    // changed, and the tie rule in changedLines puts the removals first.
    const std::vector<std::string> expected = {
        "-  Key 0 0 2 0 0 0 0.1 0.2 0.30000000000000004",
        "-  Key 1.0 2.0 4 0 0 0 0 0 0",
        "+  Key 0.66666666666666663 0 2 0 0 0 0.10000000000000001 0.20000000000000001 "
        "0.30000000000000004",
        "+  Key 1.0 2.0 4 0 0 0 0 0 0",
        "-HLimits -45 45",
        "-LockedChannels 4096",
        "+SYLimits 0.5 2",
        "+LockedChannels 4104",
    };
    EXPECT_EQ(changed, expected);
}

TEST(LwsFile, ChangedNumbersTakeLayoutsFormAndReadBackBitForBit) {
    // Numbers take up to 17 significant digits, enough to bring any finite double back exactly.
    // Trailing zeros are dropped (0.5), the sign of zero is kept, and very small or large values
    // use an exponent of at least two digits.
    const struct {
        double value;
        const char* text;
    } forms[] = {
        {2.0 / 3.0, "0.66666666666666663"}, {0.5, "0.5"}, {0.1, "0.10000000000000001"},
        {1e-05, "1.0000000000000001e-05"},  {-0.0, "-0"}, {1e300, "1.0000000000000001e+300"}};
    for (const auto& form : forms) {
        std::string text;
        sim::lws::appendNumber(text, form.value);
        EXPECT_EQ(text, form.text);
    }
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(25);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns spread over all exponents, including subnormals, which random
        // decimal values would hardly reach. About 1 in 2048 is an infinity or a NaN and is
        // skipped.
        double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) {
            continue;
        }
        std::string text;
        sim::lws::appendNumber(text, value);
        double back = 0.0;
        ASSERT_TRUE(sim::lws::parseNumber(text, back)) << text;
        // Bits are compared because == would accept 0.0 for -0.0.
        ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(value)) << text;
    }
}

TEST(LwsFile, MalformedFilesAreRefusedWithTheirPlace) {
    const std::string head = "LWSC\n5\n\nFramesPerSecond 30\n";
    const std::string motion = "AddNullObject Null\nObjectMotion\nNumChannels 9\n";
    std::string channels;
    // Nine complete channels, each with a key count of 0. They fill the object's motion, so a
    // "Channel 0" after them no longer belongs to it.
    for (int c = 0; c < 9; ++c) {
        channels += "Channel " + std::to_string(c) + "\n{ Envelope\n  0\n  Behaviors 1 1\n}\n";
    }
    // The error is a part of the message to search for. A key line gives value, then time: "Key 1
    // 0" and "Key 2 0" have different values but share time 0, hence the second key is refused.
    // Columns count from 1, so a key line of 21 characters that lacks its last number is reported
    // at column 22. The text is a std::string so that one case can carry a NUL byte.
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"LWSC\n2\n",
         "line 2, column 1: LWSC version 2 is an older scene file (key times in "
         "frames), which is not read: open it in Layout 6 or later and save it"},
        {"LWSC\n1\n", "line 2, column 1: LWSC version 1 is an older scene file"},
        {"LWSC\n6\n", "line 2, column 1: LWSC version 6 is newer than the versions read (3 to 5)"},
        {"LWSC\n5\n\nFramesPerSecond 0\n", "line 4, column 17: the frame rate must be above 0"},
        {"LWSC\n5\n\nCurrentFrame 3\n", "no FramesPerSecond line"},
        {head + "AddBone\n", "line 5, column 1: a bone before the first object"},
        {head + "AddNullObject 20000000 Null\n",
         "line 5, column 15: item id 20000000 of an object must begin with 1"},
        {head + motion + "Channel 0\n{ Envelope\n  1\n  Key 1 0 0 0 0 0 0 0\n",
         "line 11, column 22: missing a number"},
        {head + motion +
             "Channel 0\n{ Envelope\n  2\n  Key 1 0 0 0 0 0 0 0 0\n"
             "  Key 2 0 0 0 0 0 0 0 0\n",
         "line 12, column 3: a second key at time 0 in this channel"},
        {head + motion + "Channel 0\n{ Envelope\n  1\n  Key 1 nan 0 0 0 0 0 0 0\n",
         "line 11, column 9: expected a key time, found 'nan'"},
        {head + motion + "Channel 0\n{ Envelope\n  1\n  Key 1 0 9 0 0 0 0 0 0\n",
         "line 11, column 11: expected a key shape (0 to 5), found '9'"},
        {head + motion + "Channel 0\n{ Envelope\n  99999999\n",
         "line 10, column 3: a key count of 99999999 is more than the rest of the file holds"},
        {head + "AddNullObject Null\nObjectMotion\nNumChannels 6\n",
         "line 7, column 1: an object has 9 channels, not 6"},
        {head + motion + "Channel 9\n", "line 8, column 9: expected a channel number"},
        {head + motion + channels + "Channel 0\n",
         "Channel 0: nothing"},  // a tenth channel line is an unknown keyword: kept
        {head + "Plugin MasterHandler 1 Thing\n",
         "line 5, column 1: a Plugin block without EndPlugin"},
        {head + "}\n", "line 5, column 1: '}' without a block to close"},
        {head + std::string(300, '{') + "\n", ""},
        {head + "{ A\n", "unexpected end of the file inside a block"},
        {head + "HLimits 1 2\n", "line 5, column 1: HLimits before the first item"},
        {head + "AddNullObject Null\nLockedChannels -1\n",
         "line 6, column 16: expected a channel mask, found '-1'"},
        {head + "AddLight\nAddCamera\n", "line 6, column 1: a light without a name line"},
        {head + "AddNullObject A\nBoneName B\n",
         "line 6, column 1: BoneName for an item that is not a bone"},
        {head + std::string("AddNullObject A\0B\n", 18),
         "line 5, column 16: a NUL byte in the file"},
    };
    for (const auto& c : cases) {
        sim::Scene scene;
        // A marker object: a refused file must leave the scene as it was, which the checks at the
        // end of the loop confirm by its count and name.
        scene.addObject("untouched");
        std::string error;
        const bool read = sim::parseScene(c.text, scene, &error);
        // This text is accepted, so the scene is replaced and the checks for an untouched scene do
        // not apply.
        if (std::string(c.error) == "Channel 0: nothing") {
            EXPECT_TRUE(read) << error;
            continue;
        }
        if (std::string(c.error).empty()) {
            // 300 opening braces on one line are one word '{...{': an unknown keyword.
            std::string deep = head;
            for (int i = 0; i < 300; ++i) {
                deep += "{ B\n";
            }
            EXPECT_FALSE(sim::parseScene(deep, scene, &error));
            EXPECT_EQ(error, "line 261, column 1: blocks nested deeper than 256");
            continue;
        }
        EXPECT_FALSE(read) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error << "\nexpected: " << c.error;
        ASSERT_EQ(scene.items().size(), 1u);
        EXPECT_EQ(scene.items()[0].name, "untouched");
    }
}

TEST(LwsFile, ValuesWithoutAPlaceAreRefusedNotDropped) {
    // A JSON scene whose Bezier handles hold curve parameters 0 and 1, and one with an
    // alternate name: a new .lws file would lose them.
    sim::Scene rig;
    std::string error;
    ASSERT_TRUE(sim::loadSceneFile(FENNRAKE_EXAMPLE_RIG, rig, &error)) << error;
    std::string text;
    EXPECT_FALSE(sim::formatScene(rig, sim::SceneFormat::Lws, text, &error));
    EXPECT_NE(error.find("has no place in a .lws file"), std::string::npos) << error;
    sim::Scene scene = loadFixture("rig.lws");
    scene.items()[3].altName = "Other";
    // Without a format argument the scene is written in its own format, which is .lws here because
    // it was read from one.
    EXPECT_FALSE(sim::formatScene(scene, text, &error));
    EXPECT_EQ(error,
              "item 'Null (1)': an alternate name has no place in a .lws file: write the "
              "scene as JSON to keep it");
    // Two objects of one name would come back numbered.
    sim::Scene twins;
    // The scene itself accepts a repeated name; it is the writer that refuses it.
    twins.addObject("Twin");
    twins.addObject("Twin");
    EXPECT_FALSE(sim::formatScene(twins, sim::SceneFormat::Lws, text, &error));
    EXPECT_NE(error.find("Layout would number"), std::string::npos) << error;
}

TEST(LwsFile, ANewFileReadsBackAsTheSameScene) {
    // The fixture as JSON, then as a new .lws file, then as JSON again.
    const std::string json = written(loadFixture("rig.lws"), sim::SceneFormat::Json);
    sim::Scene fromJson;
    std::string error;
    ASSERT_TRUE(sim::parseScene(json, fromJson, &error)) << error;
    // This scene came from JSON and has no .lws text behind it, so the whole file is built from
    // the scene's values alone.
    const std::string lws = written(fromJson, sim::SceneFormat::Lws);
    EXPECT_EQ(lws.substr(0, 8), "LWSC\n5\n\n");
    sim::Scene back;
    ASSERT_TRUE(sim::parseScene(lws, back, &error)) << error;
    EXPECT_EQ(written(back, sim::SceneFormat::Json), json);
    // Written again as .lws, it is byte for byte the file it was read from.
    EXPECT_EQ(written(back), lws);
}

TEST(LwsFile, FormatsAreToldByContentAndOutputsByExtension) {
    // The first line decides, and either line end is accepted. "LWSCX" shows that the whole word
    // must match; text that is not recognized as .lws counts as JSON.
    EXPECT_EQ(sim::formatOfText("LWSC\r\n3\r\n"), sim::SceneFormat::Lws);
    EXPECT_EQ(sim::formatOfText("{\"format\": \"fennrake-scene\"}"), sim::SceneFormat::Json);
    EXPECT_EQ(sim::formatOfText("LWSCX\n"), sim::SceneFormat::Json);
    using F = sim::SceneFormat;
    // The extension is matched without regard to case. The second argument is the fallback for an
    // unknown extension and for "-", which has none.
    EXPECT_EQ(sim::formatForPath("out/Shot.LWS", F::Json), F::Lws);
    EXPECT_EQ(sim::formatForPath("shot.json", F::Lws), F::Json);
    EXPECT_EQ(sim::formatForPath("shot.scene", F::Lws), F::Lws);
    EXPECT_EQ(sim::formatForPath("-", F::Json), F::Json);
}

}  // namespace
