// The dialog drawing (what `fennrake-host run --dialog-svg` writes and the guide shows), made
// from real runs of the loaded module on the example rig: every label and value within the
// room its control has, no two controls on top of each other, everything inside the panel,
// and the SVG renders with librsvg (rsvg-convert, Debian librsvg2-bin).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/formats/scene_file.h"
#include "sim/host.h"
#include "sim/panel.h"
#include "sim/text_width.h"
#include "tests/sim/svg_reader.h"

namespace {

namespace fs = std::filesystem;

// The build passes the source folder in as a string literal, so the example files are found
// whatever folder the test is started from.
const std::string kSource = FENNRAKE_SOURCE_DIR;

// Binary mode keeps the bytes as they are, which the PNG check needs. A file that cannot be opened
// gives an empty string and no error, so callers notice it only by what they do with the text.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The function-local static loads the module on the first call, and later calls reuse it. A failed
// load aborts, because ADD_FAILURE only records the failure and there would be no module to return
// a reference to.
sim::Module& module() {
    static std::unique_ptr<sim::Module> loaded = [] {
        std::string error;
        auto result = sim::Module::load(sim::defaultModulePath(), &error);
        if (!result) {
            ADD_FAILURE() << "cannot load the module: " << error;
            std::abort();
        }
        return result;
    }();
    return *loaded;
}

// The cases are filled by position, so a new field belongs at the end or every initialiser must
// change with it.
struct DrawingCase {
    std::string name;
    std::vector<std::string> selection;
    int frame;
    int build;
    std::string script;  // steps
};

// The dialog as the script confirmed it, drawn.
std::string drawDialog(const DrawingCase& test) {
    sim::Scene scene;
    std::string error;
    // EXPECT is used here because ASSERT returns without a value and so cannot stand in a function
    // that returns a string.
    EXPECT_TRUE(sim::loadSceneFile(kSource + "/examples/rig.json", scene, &error)) << error;
    scene.selection.clear();
    // A name the rig does not have becomes a new object of that name.
    for (const std::string& name : test.selection) {
        const sim::Item* item = sim::resolveItemName(scene, name, &error);
        scene.selection.push_back(item != nullptr ? item->id : scene.addObject(name).id);
    }
    // Scene time is in seconds. The rate is read after the rig has loaded, so one set by the file
    // counts.
    scene.currentTime = test.frame / scene.frameRate;
    scene.build = test.build;
    const auto script = sim::DialogScript::parse(test.script, &error);
    if (!script) {
        ADD_FAILURE() << error;
        return "";
    }
    // The host refers to the scene and the panel services to the host, so they are declared in
    // this order and destroyed in reverse.
    sim::Host host(scene);
    sim::PanelHost panels(host);
    panels.setScript(*script);
    module().run("Tallimorph", host);
    // A step that could not act leaves a note, and the drawing would then show another state than
    // the script meant. The streamed front() is evaluated only on failure, so an empty list is not
    // read.
    EXPECT_TRUE(panels.scriptNotes().empty()) << panels.scriptNotes().front();
    return panels.lastRendering();
}

std::vector<DrawingCase> cases() {
    std::vector<DrawingCase> list;
    // Every example script, on the selection its guide example uses.
    for (const auto& entry : fs::directory_iterator(kSource + "/examples/dialog")) {
        // A new script in the folder is picked up without a change here. The order of a directory
        // listing is unspecified, so no case may rely on an earlier one.
        list.push_back({entry.path().filename().string(),
                        {"Arm_L", "Arm_R"},
                        20,
                        2018,
                        readFile(entry.path())});
    }
    // Shift-JIS check-box labels, an item on six channels, a name too long for the popup.
    list.push_back({"old build, light", {"Key Light"}, 0, 1539, "confirm\n"});
    // "TCB" must be chosen before T is typed, since the T field is ghosted for other curves.
    // -32767 is the lowest frame the field accepts, and so one of its widest texts.
    list.push_back({"TCB fields, long name",
                    {"Arm_L", "Item_with_a_name_much_longer_than_the_item_popup_shows"},
                    0,
                    2018,
                    "choose Curve TCB\ntype T 0.333333\ntype Frame -32767\nconfirm\n"});
    return list;
}

struct Box {
    double left, top, right, bottom;
};

// Turns position and size into edges: "10 20 30 5" gives left 10, top 20, right 40, bottom 25.
// Numbers that are missing count as 0.
Box parseBox(const std::string& text) {
    std::istringstream in(text);
    double x = 0, y = 0, w = 0, h = 0;
    in >> x >> y >> w >> h;
    return {x, y, x + w, y + h};
}

// One pass over the elements checks the texts and collects the control boxes, which are compared
// afterwards. A failing ASSERT leaves only this function, so the caller goes on to its next case.
void checkDrawing(const std::string& svg) {
    const std::vector<svg_reader::Element> elements = svg_reader::read(svg);
    double width = 0.0;
    double height = 0.0;
    std::vector<std::pair<std::string, Box>> boxes;
    for (const svg_reader::Element& element : elements) {
        if (element.name == "svg") {
            // rfind with position 0 is a prefix test. Font and size must match those textWidth is
            // called for below, or the computed widths would say nothing about the drawing.
            ASSERT_EQ(element.attr.at("font-family").rfind("IPAGothic,", 0), 0u)
                << "the measured font must be named first";
            ASSERT_EQ(element.number("font-size"), 11.0);
        }
        if (element.name == "g" && element.attr.count("data-size")) {
            std::istringstream(element.attr.at("data-size")) >> width >> height;
        }
        if (element.name == "g" && element.attr.count("data-box")) {
            boxes.emplace_back(element.attr.at("class") + " #" + element.attr.at("data-order"),
                               parseBox(element.attr.at("data-box")));
        }
        if (element.name == "text" && element.in("panel")) {
            // The text as drawn in the measured font, from its anchor, within its room.
            ASSERT_TRUE(element.attr.count("data-room")) << element.text;
            double left = 0, right = 0;
            std::istringstream(element.attr.at("data-room")) >> left >> right;
            const double w = sim::textWidth(element.text, 11);
            const double x = element.number("x");
            const std::string anchor = element.attr.at("text-anchor");
            // The anchor tells which point of the text x names. With x 50 and a width of 20, the
            // text starts at 40 for "middle", at 30 for "end" and at 50 otherwise.
            const double start = anchor == "middle" ? x - w / 2 : anchor == "end" ? x - w : x;
            EXPECT_GE(start, left - 1e-6) << "'" << element.text << "' starts before its room";
            EXPECT_LE(start + w, right + 1e-6) << "'" << element.text << "' is wider than its room";
        }
    }
    ASSERT_GT(width, 0.0);
    // Without boxes the loops below would pass having checked nothing.
    ASSERT_FALSE(boxes.empty());
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& a = boxes[i].second;
        EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= width && a.bottom <= height)
            << boxes[i].first << " passes the panel's edge";
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& b = boxes[j].second;
            // The comparisons are strict, so controls that only share an edge do not overlap: one
            // ending at 40 and one starting at 40 are fine.
            EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom &&
                         b.top < a.bottom)
                << boxes[i].first << " overlaps " << boxes[j].first;
        }
    }
}

TEST(DialogDrawing, LabelsFitAndControlsKeepApart) {
    for (const DrawingCase& test : cases()) {
        SCOPED_TRACE(test.name);
        const std::string svg = drawDialog(test);
        ASSERT_FALSE(svg.empty());
        checkDrawing(svg);
    }
}

TEST(DialogDrawing, JapaneseLabelsAreDrawnDecoded) {
    for (const int build : {1539, 2018}) {
        const std::string svg = drawDialog({"", {"Arm_L"}, 0, build, "confirm\n"});
        // The escapes are UTF-8, and the angle brackets make the label match as the whole text of
        // an element. Both builds must give the same bytes.
        EXPECT_NE(svg.find(">\xE8\x87\xAA\xE8\xBA\xAB\xE3\x82\x82\xE5\xAF\xBE\xE8\xB1\xA1(s)<"),
                  std::string::npos)
            << build;
    }
}

// 8-bit PNG header: signature, then IHDR with width and height (big-endian).
bool pngSize(const std::string& png, unsigned& width, unsigned& height) {
    // The 24 bytes are the signature (8), the chunk's length and type (4 each), and width and
    // height (4 each). On false the outputs stay untouched.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0 ||
        png.compare(12, 4, "IHDR") != 0) {
        return false;
    }
    // The cast through uint8_t keeps bytes from 0x80 up from being sign-extended where char is
    // signed.
    const auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(png[i])); };
    // For example, the bytes 00 00 02 D8 give 2 * 256 + 216 = 728, the width expected below.
    width = byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
    height = byte(20) << 24 | byte(21) << 16 | byte(22) << 8 | byte(23);
    return true;
}

TEST(DialogDrawing, RendersWithLibrsvg) {
    if (std::system("rsvg-convert --version >/dev/null 2>&1") != 0) {
        FAIL() << "rsvg-convert not found: install librsvg2-bin (scripts/setup.sh test)";
    }
    const fs::path folder =
        fs::temp_directory_path() /
        ("fennrake-drawing-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(std::rand()));
    fs::create_directories(folder);
    const std::string svg = drawDialog(
        {"", {"Arm_L"}, 0, 2018, readFile(kSource + "/examples/dialog/mode-10-copy-findpair.txt")});
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the converter reads it.
    std::ofstream(folder / "dialog.svg", std::ios::binary) << svg;
    // The zoom of 2 doubles both sides, hence the factor in the expected sizes. The quotes keep a
    // path with spaces in one piece.
    const std::string command = "rsvg-convert -z 2 -o '" + (folder / "dialog.png").string() +
                                "' '" + (folder / "dialog.svg").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    unsigned width = 0;
    unsigned height = 0;
    ASSERT_TRUE(pngSize(readFile(folder / "dialog.png"), width, height));
    EXPECT_EQ(width, 2u * 364);  // the panel, 362 wide, and its frame
    EXPECT_EQ(height, 2u * 248);
    // A failed ASSERT above returns first, which leaves the folder with its files for inspection.
    fs::remove_all(folder);
}

}  // namespace
