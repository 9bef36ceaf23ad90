// fennrake-host run as a child process, the way a technical director runs it: listing the
// built module, the demo, plots, the documented example command lines, and bad input, which
// must give exit status 2 and one line naming the file and the place, with nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "sim/formats/scene_file.h"
#include "tests/cli/program.h"
#include "tests/sim/plot_svg_check.h"

namespace {

using namespace cli_test;

// A small well-formedness check: every tag closed in order, attributes quoted, one root.
bool isWellFormedSvg(const std::string& text, std::string& why) {
    // Names of the elements still open, innermost last. A closing tag is compared with the back
    // alone, and an empty list at the end means that everything was closed.
    std::vector<std::string> open;
    // The scan starts at the svg root because the XML declaration before it has no closing tag: it
    // would be pushed like an element and then reported as unclosed.
    size_t at = text.find("<svg");
    // rfind with position 0 can match only at the very start of the text, so this is a prefix
    // test. The tests below use the same idiom on script lines, error lines and arguments.
    if (text.rfind("<?xml", 0) != 0 || at == std::string::npos) {
        why = "no XML declaration or svg root";
        return false;
    }
    while ((at = text.find('<', at)) != std::string::npos) {
        const size_t end = text.find('>', at);
        if (end == std::string::npos) {
            why = "unterminated tag";
            return false;
        }
        std::string tag = text.substr(at + 1, end - at - 1);
        // An odd number of quotes means that a value was left open, or that a '>' inside a value
        // cut the tag short. A '<' in here means that the tag lost its own '>' and the search ran
        // on into the next one.
        if (count(tag, "\"") % 2 != 0 || tag.find('<') != std::string::npos) {
            why = "bad attributes in <" + tag + ">";
            return false;
        }
        if (tag[0] == '/') {
            // The tag text still has its slash: closing g gives "/g", and substr(1) leaves "g" to
            // compare. empty() must be tested first, since back() on an empty vector is undefined.
            if (open.empty() || open.back() != tag.substr(1)) {
                why = "unbalanced </" + tag.substr(1) + ">";
                return false;
            }
            open.pop_back();
        } else if (tag.back() != '/') {
            // A tag that ends in a slash closes itself and is not pushed. Of the others only the
            // name is kept: text x="4" pushes "text". Without a space, find gives npos and substr
            // takes the whole tag.
            open.push_back(tag.substr(0, tag.find(' ')));
        }
        // The position still points at this tag's '<'. Moving it to the '>' lets the next search
        // find a later tag instead of the same one for ever.
        at = end;
    }
    if (!open.empty()) {
        why = "unclosed <" + open.back() + ">";
        return false;
    }
    return true;
}

// The eleven commands in the order in which the module stores them. The list test depends on that
// order; the demo test only needs each name to turn up. A command added to the module must be
// entered here at its stored place, and the counts of 11 below raised with it.
const char* const kCommands[] = {"Tallimorph",     "Reset_Position",   "Reset_Rotation",
                                 "Reset_Scalling", "Reset_Rotate(HB)", "Reset_Init_Pos",
                                 "Reset_Init_Rot", "Reset_Init_Scl",   "Limits_Copy",
                                 "Limits_Pair",    "Limits_PairFind"};

TEST_F(FennrakeHost, ListsTheBuiltModulesServers) {
    const Result result = run({"list", module_});
    // An ASSERT ends the test at once, an EXPECT lets it go on. The exit status is asserted
    // because the checks after it would only repeat the failure on output that is not there.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("sync 0x04121994, version 3, machine 0x300"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Servers (11):"), std::string::npos) << result.out;
    // The class and the tag are counted over the whole listing, so one server that lacks either
    // shows up as 10 instead of 11.
    EXPECT_EQ(count(result.out, "LayoutGeneric"), 11u);
    EXPECT_EQ(count(result.out, "tag 0x00020000 \"Brimvale\""), 11u);
    // In stored order.
    size_t previous = 0;
    for (const char* command : kCommands) {
        // The two spaces and the line end pin the whole name. Without the line end, Limits_Pair
        // could also match inside Limits_PairFind, and the order check would compare the wrong
        // positions.
        const size_t at = result.out.find(std::string("  ") + command + "\n");
        ASSERT_NE(at, std::string::npos) << command;
        EXPECT_GT(at, previous) << command;
        previous = at;
    }
}

TEST_F(FennrakeHost, DemoRunsEveryCommandAndPlots) {
    // The plot is given as a bare file name and read back from folder_, so the child must run with
    // that folder as its working directory. The other tests rely on this for their outputs too.
    const Result result = run({"demo", "--module", module_, "--plot", "curve.svg"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    for (const char* command : kCommands) {
        EXPECT_NE(result.out.find(std::string("Command: ") + command + "\n"), std::string::npos)
            << command;
    }
    // The numbers hang together: twelve dialog scripts, each confirmed, and one run for each of
    // the ten commands without a dialog make 12 + 10 = 22 results. A new example script changes
    // the twelves and the 22s alike.
    EXPECT_EQ(count(result.out, "Dialog (examples/dialog/mode-"), 12u);
    EXPECT_EQ(count(result.out, ": confirmed"), 12u) << result.out;
    EXPECT_EQ(count(result.out, "Result: 0 (ran)"), 22u);
    EXPECT_NE(result.out.find("Demo: 22 runs, 0 failed"), std::string::npos);
    EXPECT_EQ(result.out.find("violations"), std::string::npos) << result.out;
    std::string why;
    const std::string svg = readFile(folder_ / "curve.svg");
    EXPECT_TRUE(isWellFormedSvg(svg, why)) << why;
    // The brackets around the word tie the match to the full text of an element, so "before"
    // inside a longer label or an attribute does not count.
    EXPECT_NE(svg.find(">before<"), std::string::npos);
    EXPECT_NE(svg.find(">after<"), std::string::npos);
}

TEST_F(FennrakeHost, PlotDrawsTheCurveWithItsKeys) {
    const Result result = run({"plot", rig_, "Arm_L", "H", "--out", "arm.svg"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string svg = readFile(folder_ / "arm.svg");
    std::string why;
    EXPECT_TRUE(isWellFormedSvg(svg, why)) << why;
    plot_check::checkPlot(svg, {"Arm_L H"}, {"Arm_L H"});
    EXPECT_EQ(count(svg, "<circle"), 3u);  // Arm_L has three heading keys
    EXPECT_NE(svg.find("H (degrees)"), std::string::npos);
    EXPECT_NE(svg.find(">frame<"), std::string::npos);
    // Limited to frames 10..30 only the key at 20 is inside.
    ASSERT_EQ(
        run({"plot", rig_, "Arm_L", "H", "--out", "arm.svg", "--from", "10", "--to", "30"}).status,
        0);
    EXPECT_EQ(count(readFile(folder_ / "arm.svg"), "<circle"), 1u);
    // Far wider than the keys: the 45.8 degree key at frame 20 still shows, inside the frame.
    ASSERT_EQ(
        run({"plot", rig_, "Arm_L", "H", "--from", "-1000", "--to", "100000", "--out", "wide.svg"})
            .status,
        0);
    const std::string wide = readFile(folder_ / "wide.svg");
    // The range is 101000 frames wide, so neighbouring keys nearly coincide on the drawing. The
    // title of the key is searched for as text, because it gives the exact frame and value
    // whatever the scale.
    plot_check::checkPlot(wide, {"Arm_L H"}, {"Arm_L H"});
    EXPECT_NE(wide.find("<title>frame 20: 45.8366</title>"), std::string::npos) << wide;
}

TEST_F(FennrakeHost, PlotsSeveralChannelsBeforeAndAfter) {
    const std::string script = kSource + "/examples/dialog/mode-03-copy-sequence.txt";
    // The first run only prepares the "after" scene for the plot. rig_ is read but not written, so
    // it can serve as the "before" scene below.
    ASSERT_EQ(run({"run", module_, "--scene", rig_, "--select", "Arm_R,Arm_L", "--command",
                   "Tallimorph", "--dialog", script, "--out", "after.json"})
                  .status,
              0);
    const Result result =
        run({"plot", "after.json", "Arm_R,Arm_L", "H", "P", "--before", rig_, "--out", "both.svg"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Two items, two channels and two scenes give 2 * 2 * 2 = 8 curves. The labels follow the
    // command line: items in the order given, so Arm_R comes first, then channels, then before and
    // after.
    const std::vector<std::string> labels = {"Arm_R H before", "Arm_R H after",  "Arm_R P before",
                                             "Arm_R P after",  "Arm_L H before", "Arm_L H after",
                                             "Arm_L P before", "Arm_L P after"};
    plot_check::checkPlot(readFile(folder_ / "both.svg"), labels, labels);
    // The before scene must hold the items too.
    writeFile(folder_ / "empty.json", R"({"format": "fennrake-scene", "version": 1, "items": []})");
    // Arm_L is in rig_ but not in empty.json, so the error has to name the before file. Naming the
    // main scene would send the user to the wrong one.
    const Result missing =
        run({"plot", rig_, "Arm_L", "H", "--before", "empty.json", "--out", "x.svg"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("empty.json"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(folder_ / "x.svg"));
}

TEST_F(FennrakeHost, RunWritesTheChangedSceneOnlyOnSuccess) {
    const std::string script = kSource + "/examples/dialog/mode-01-set-value.txt";
    const Result result = run({"run", module_, "--scene", rig_, "--select", "Arm_L", "--command",
                               "Tallimorph", "--dialog", script, "--out", "out.json"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Arm_L  H  frame 20"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("-> 45 deg"), std::string::npos) << result.out;
    sim::Scene changed;
    std::string error;
    // The output is loaded again through the simulator's own reader, so the test checks the stored
    // key and not just the report printed by the run.
    ASSERT_TRUE(sim::loadSceneFile((folder_ / "out.json").string(), changed, &error)) << error;
    // Kept as text for the end of the test, where the cancelled run must leave exactly these
    // bytes.
    const std::string written = readFile(folder_ / "out.json");
    const sim::Envelope& heading = changed.findByName("Arm_L")->envelope(sim::H);
    // Keys are looked up by time in seconds: frame 20 at 30 frames per second is 20 * (1/30),
    // about 0.667. The null check has to be an ASSERT, since the next statement reads through the
    // pointer.
    ASSERT_NE(heading.keyAt(20 * (1.0 / 30.0)), nullptr);
    // The script and the report speak of 45 degrees, while the envelope holds radians: 45 degrees
    // is pi/4, about 0.785.
    EXPECT_DOUBLE_EQ(sim::Envelope::data(heading.keyAt(20 * (1.0 / 30.0))).value,
                     std::numbers::pi / 4);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"out.json"});

    // A cancelled dialog (no script) changes nothing, and the run says so: status 4, the old
    // file left alone.
    const Result cancelled = run({"run", module_, "--scene", rig_, "--select", "Arm_L", "--command",
                                  "Tallimorph", "--out", "out.json"});
    EXPECT_EQ(cancelled.status, 4) << cancelled.err;
    EXPECT_NE(cancelled.out.find("Dialog: cancelled"), std::string::npos) << cancelled.out;
    EXPECT_EQ(cancelled.err,
              "fennrake-host: Tallimorph: the dialog was cancelled (no --dialog script drives "
              "it); nothing was written\n");
    // The second run named the same output file. Comparing it with the saved text shows that the
    // cancelled run neither emptied nor rewrote it.
    EXPECT_EQ(readFile(folder_ / "out.json"), written);
}

TEST_F(FennrakeHost, ShiftJisMessagesAreDecoded) {
    // No target toggle: the dialog objects (exit status 4). Build 1539 shows the message in
    // Shift-JIS, 1540 in UTF-8; decoded for reading, both read the same, on standard output
    // and, with its English gloss, on standard error.
    writeFile(folder_ / "no-target.txt", "choose mode 1\nconfirm\n");
    std::vector<std::string> shown;
    // Each pass appends one message to shown, so index 0 belongs to build 1539 and index 1 to
    // 1540. A failed ASSERT leaves the whole test, so both entries exist when they are compared
    // after the loop.
    for (const char* build : {"1539", "1540"}) {
        const Result result =
            run({"run", module_, "--scene", rig_, "--select", "Arm_L", "--command", "Tallimorph",
                 "--dialog", "no-target.txt", "--build", build});
        ASSERT_EQ(result.status, 4) << result.err;
        EXPECT_EQ(result.err,
                  "fennrake-host: Tallimorph: warning: \xE5\xAF\xBE\xE8\xB1\xA1\xE8\xA6\x81\xE7"
                  "\xB4\xA0/\xE8\xBB\xB8\xE3\x81\x8C\xE6\x9C\xAA\xE6\x8C\x87\xE5\xAE\x9A\xE3"
                  "\x81\xA7\xE3\x81\x99 (no target channel is chosen (no \"A\" toggle is on))\n"
                  "fennrake-host: Tallimorph: the module rejected the dialog's choices; nothing "
                  "was written\n");
        // The inner find locates the heading and the outer one the end of that heading line. If
        // the heading is absent, the inner result is npos, a search from there finds nothing, and
        // the ASSERT catches it.
        const size_t at = result.out.find(":\n", result.out.find("Messages shown"));
        ASSERT_NE(at, std::string::npos);
        // Takes the first line below the heading. at is the colon, so the text starts two
        // characters on: with the colon at 100 and the next line end at 150, it is the 48
        // characters from 102.
        shown.push_back(result.out.substr(at + 2, result.out.find('\n', at + 2) - at - 2));
    }
    EXPECT_EQ(shown[0],
              "  warning: \xE5\xAF\xBE\xE8\xB1\xA1\xE8\xA6\x81\xE7\xB4\xA0/"
              "\xE8\xBB\xB8\xE3\x81\x8C\xE6\x9C\xAA\xE6\x8C\x87\xE5\xAE\x9A"
              "\xE3\x81\xA7\xE3\x81\x99  (no target channel is chosen (no \"A\" toggle is "
              "on))");  // 対象要素/軸が未指定です
    EXPECT_EQ(shown[1], shown[0]);
}

// The command lines of examples/README.md, run as documented (from the repository root, with
// build/bin/ standing for this build's folder).
TEST_F(FennrakeHost, DocumentedExampleCommandsRun) {
    std::istringstream readme(readFile(kSource + "/examples/README.md"));
    // The four leading spaces are part of the prefix: only indented lines of the README count as
    // command lines, and a mention of the program in running text is passed over.
    const std::string prefix = "    build/bin/fennrake-host run ";
    int lines = 0;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        ++lines;
        SCOPED_TRACE(line);
        // substr(4) drops the indent before the line is split. Word 0 is then the program path,
        // which the loop skips because run starts this build's program itself.
        const std::vector<std::string> words = splitCommandLine(line.substr(4));
        std::vector<std::string> arguments;
        for (size_t i = 1; i < words.size(); ++i) {
            std::string argument = words[i];
            // The README's paths hold from the repository root, but the child runs in the test's
            // folder. The module and the example files are therefore replaced by full paths; other
            // words, such as output names, pass unchanged and land in the test's folder.
            if (argument == "build/bin/Fennrake.p") {
                argument = module_;
            } else if (argument.rfind("examples/", 0) == 0) {
                argument = kSource + "/" + argument;
            }
            arguments.push_back(argument);
        }
        const Result result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("Result: 0 (ran)"), std::string::npos);
        if (line.find("--dialog") != std::string::npos) {
            EXPECT_NE(result.out.find(": confirmed"), std::string::npos) << result.out;
            // A run can exit with 0 and still have shown a message. The search text spans the
            // heading and the start of the next line, so it matches only when the first message is
            // an error.
            EXPECT_EQ(result.out.find("Messages shown (UTF-8, build 2018):\n  error"),
                      std::string::npos)
                << result.out;
        }
    }
    // Without this count the test would pass on an unreadable or reformatted README, because the
    // loop would then match no line. Adding or removing a documented command means changing the
    // number.
    EXPECT_EQ(lines, 22);
}

TEST_F(FennrakeHost, HelpOnEverySubcommand) {
    for (const char* subcommand : {"list", "run", "batch", "check", "diff", "demo", "plot"}) {
        // No module or scene is given, so help must be answered before the required arguments are
        // checked.
        const Result result = run({subcommand, "--help"});
        EXPECT_EQ(result.status, 0) << subcommand;
        EXPECT_NE(result.out.find(std::string("usage: fennrake-host ") + subcommand),
                  std::string::npos)
            << subcommand;
    }
    EXPECT_EQ(run({"--help"}).status, 0);
}

// One row of bad input. The paths of the module and the rig belong to the fixture and are not
// known when this table is built, so the rows hold placeholder words that the test swaps in.
struct BadRun {
    const char* name;
    std::vector<std::string> arguments;  // "MODULE", "RIG", "SCENE", "SCRIPT" are replaced
    const char* scene;                   // written to bad.json when not null
    const char* script;                  // written to bad.txt when not null
    std::vector<std::string> expected;   // parts of the one-line error
};

const BadRun kBadRuns[] = {
    {"unknown subcommand", {"frobnicate"}, nullptr, nullptr, {"unknown command 'frobnicate'"}},
    {"unknown option",
     {"run", "MODULE", "--scene", "RIG", "--command", "Reset_Position", "--sel", "A"},
     nullptr,
     nullptr,
     {"unknown option '--sel'"}},
    {"missing command",
     {"run", "MODULE", "--scene", "RIG"},
     nullptr,
     nullptr,
     {"missing option --command"}},
    {"unknown command",
     {"run", "MODULE", "--scene", "RIG", "--command", "Reset_All"},
     nullptr,
     nullptr,
     {"unknown command 'Reset_All'", "Tallimorph"}},
    {"missing module",
     {"run", "nowhere.p", "--scene", "RIG", "--command", "Tallimorph"},
     nullptr,
     nullptr,
     {"nowhere.p: cannot load the module"}},
    {"unknown item",
     {"run", "MODULE", "--scene", "RIG", "--select", "Arm_L,Arm_X", "--command", "Reset_Position"},
     nullptr,
     nullptr,
     {"rig.json: --select: no item named 'Arm_X'"}},
    {"non-finite time",
     {"run", "MODULE", "--scene", "RIG", "--time", "inf", "--command", "Reset_Position"},
     nullptr,
     nullptr,
     {"--time: 'inf' is not a finite number"}},
    {"build out of range",
     {"run", "MODULE", "--scene", "RIG", "--build", "4096", "--command", "Reset_Position"},
     nullptr,
     nullptr,
     {"--build: 4096 is outside 0 to 4095"}},
    {"dialog for a reset",
     {"run", "MODULE", "--scene", "RIG", "--command", "Reset_Position", "--dialog", "SCRIPT"},
     nullptr,
     "confirm\n",
     {"--dialog drives the Tallimorph dialog"}},
    {"bad script step",
     {"run", "MODULE", "--scene", "RIG", "--command", "Tallimorph", "--dialog", "SCRIPT"},
     nullptr,
     "choose mode 1\nfrobnicate now\n",
     {"bad.txt: line 2"}},
    {"missing script",
     {"run", "MODULE", "--scene", "RIG", "--command", "Tallimorph", "--dialog", "absent.txt"},
     nullptr,
     nullptr,
     {"absent.txt: cannot read the dialog script"}},
    {"malformed JSON",
     {"run", "MODULE", "--scene", "SCENE", "--command", "Reset_Position"},
     "{\"frameRate\": 30,\n \"items\": [\n",
     nullptr,
     {"bad.json: line 3"}},
    {"missing field",
     {"run", "MODULE", "--scene", "SCENE", "--command", "Reset_Position"},
     R"({"frameRate": 30, "items": [{"kind": "object"}]})",
     nullptr,
     {"bad.json: items[0]: missing field 'name'"}},
    {"wrong type",
     {"run", "MODULE", "--scene", "SCENE", "--command", "Reset_Position"},
     R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "channels": {"X": [{"time": 0, "value": "1"}]}}]})",
     nullptr,
     {"bad.json: items[0].channels.X[0].value: expected a number, found a string"}},
    {"non-finite number",
     {"run", "MODULE", "--scene", "SCENE", "--command", "Reset_Position"},
     R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "limits": {"X": {"max": -1e400}}}]})",
     nullptr,
     {"bad.json: line 1, column 85: number is not finite (-1e400)"}},
    {"missing scene",
     {"run", "MODULE", "--scene", "absent.json", "--command", "Reset_Position"},
     nullptr,
     nullptr,
     {"absent.json: cannot read the file"}},
    {"plot unknown channel",
     {"plot", "RIG", "Arm_L", "W", "--out", "out.json"},
     nullptr,
     nullptr,
     {"unknown channel 'W'"}},
    {"plot empty range",
     {"plot", "RIG", "Arm_L", "H", "--out", "out.json", "--from", "5", "--to", "5"},
     nullptr,
     nullptr,
     {"the range is empty"}},
    {"plot unknown item",
     {"plot", "RIG", "Tail", "H", "--out", "out.json"},
     nullptr,
     nullptr,
     {"rig.json: no item named 'Tail'"}},
    {"list without module", {"list"}, nullptr, nullptr, {"list: expected MODULE"}},
};

TEST_F(FennrakeHost, BadInputExitsWithTwoAndWritesNothing) {
    const std::string original = "{\"untouched\": true}\n";
    for (const BadRun& bad : kBadRuns) {
        SCOPED_TRACE(bad.name);
        // Written afresh for each row, so a row that damages the file fails alone and does not
        // upset the rows after it.
        writeFile(folder_ / "out.json", original);
        if (bad.scene != nullptr) {
            writeFile(folder_ / "bad.json", bad.scene);
        }
        if (bad.script != nullptr) {
            writeFile(folder_ / "bad.txt", bad.script);
        }
        std::vector<std::string> arguments;
        for (const std::string& argument : bad.arguments) {
            arguments.push_back(argument == "MODULE"   ? module_
                                : argument == "RIG"    ? rig_
                                : argument == "SCENE"  ? "bad.json"
                                : argument == "SCRIPT" ? "bad.txt"
                                                       : argument);
        }
        // Only run rows get the output option here. The plot rows already carry --out out.json,
        // and the others take no output file.
        if (bad.arguments.front() == "run") {
            arguments.push_back("--out");
            arguments.push_back("out.json");
        }
        const Result result = run(arguments);
        EXPECT_EQ(result.status, 2) << result.out << result.err;
        // One line end together with the prefix check below means a single line that starts with
        // the program's name, with no usage text or second message around it.
        EXPECT_EQ(count(result.err, "\n"), 1u) << result.err;
        EXPECT_EQ(result.err.rfind("fennrake-host: ", 0), 0u) << result.err;
        for (const std::string& part : bad.expected) {
            EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
        }
        EXPECT_EQ(readFile(folder_ / "out.json"), original);
        // remove returns false for a file that does not exist, so rows without a scene or script
        // need no test here. Clearing both keeps the next row from reading old input and leaves
        // out.json alone for the folder check.
        fs::remove(folder_ / "bad.json");
        fs::remove(folder_ / "bad.txt");
        // No temporary file left behind either.
        EXPECT_EQ(filesInFolder(), std::vector<std::string>{"out.json"});
    }
}

// Every step of a dialog script is read whole: the step as written is accepted (the script then
// cancels: exit status 4), and with trailing text after its last word, or glued to its number,
// it is refused before the module runs (exit status 2, the script's line named).
TEST_F(FennrakeHost, EveryScriptStepRefusesTrailingText) {
    struct Case {
        const char* step;
        const char* junk;      // appended to the step
        const char* expected;  // part of the error
    };
    // Junk that starts with a space becomes a word of its own; junk without one is glued to the
    // last word. The messages show the difference: "value X 1.5" with "abc" is a bad number
    // '1.5abc', while with " 2" it is an unexpected '2'.
    const Case cases[] = {
        {"value X 1.5", "abc", "not a finite number: '1.5abc'"},
        {"value X 1.5", " 2", "unexpected '2' after 'value SLOT NUMBER'"},
        {"value H -90", "e", "not a finite number: '-90e'"},
        {"click c", " x", "unexpected 'x' after 'click BUTTON'"},
        {"group A rotation", " x", "unexpected 'x'"},
        {"toggle R B", " x", "unexpected 'x'"},
        {"set A H on", " x", "unexpected 'x'"},
        {"set A rot off", "f", "expected on or off, not 'offf'"},
        {"check r on", " x", "unexpected 'x'"},
        {"key 1", " x", "only +modifier may follow"},
        {"key 0x31 +modifier", " x", "unexpected 'x'"},
        {"key 49", "z", "unknown key '49z'"},
        {"menu 10 10 none", " x", "expected 'menu X Y ENTRY|none [event CODE]'"},
        {"menu 10 10 none event 224", " x", "expected 'menu X Y ENTRY|none [event CODE]'"},
        {"menu 10 10 none event 224", "x", "expected 'menu X Y ENTRY|none [event CODE]'"},
        {"menu 10 10 0", "x", "menu entry must be an index from 0 or none, not '0x'"},
        {"choose mode [0]", "x", "no entry '[0]x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The step is first run as written. Status 4 comes from the cancel after it and proves
        // that the step itself is valid, so the refusal below can only be due to the added text.
        const Result clean = runScript(std::string(c.step) + "\ncancel\n", {"Arm_L"});
        EXPECT_EQ(clean.status, 4) << clean.err;
        const Result junk = runScript(std::string(c.step) + c.junk + "\ncancel\n", {"Arm_L"});
        EXPECT_EQ(junk.status, 2) << junk.out << junk.err;
        EXPECT_EQ(junk.err.rfind("fennrake-host: script.txt: line 1: ", 0), 0u) << junk.err;
        EXPECT_NE(junk.err.find(c.expected), std::string::npos) << junk.err;
        // An empty standard output shows that the script was refused while being read, before any
        // report was begun.
        EXPECT_EQ(junk.out, "");
    }
    // Confirm and cancel take nothing after them.
    for (const char* step : {"confirm now\n", "cancel x\n"}) {
        const Result junk = runScript(step, {"Arm_L"});
        EXPECT_EQ(junk.status, 2) << step;
        EXPECT_NE(junk.err.find("script.txt: line 1: unexpected '"), std::string::npos) << junk.err;
    }
}

}  // namespace
