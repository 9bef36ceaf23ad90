// The command-line conventions of fennrake-host: --version, --opt=value, "--", help CMD, errors
// on standard error with the program's name, --quiet, --report json, repeatable --select, and a
// bare module name found in the current folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/program.h"

namespace {

using namespace cli_test;

const char* const kSetValue = "choose mode 1\ntype Frame 20\nset A H on\nvalue H 45\nconfirm\n";

TEST_F(FennrakeHost, VersionIsTheProjects) {
    const Result result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("fennrake-host ") + FENNRAKE_VERSION + "\n");
}

TEST_F(FennrakeHost, OptionsTakeTheirValueAfterAnEqualsSignToo) {
    writeFile(folder_ / "script.txt", kSetValue);
    const Result spaced = run({"run", module_, "--scene", rig_, "--select", "Arm_L", "--command",
                               "Tallimorph", "--dialog", "script.txt", "--out", "a.json"});
    const Result joined = run({"run", module_, "--scene=" + rig_, "--select=Arm_L",
                               "--command=Tallimorph", "--dialog=script.txt", "--out=b.json"});
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(readFile(folder_ / "a.json"), readFile(folder_ / "b.json"));
    // An option without a value refuses one.
    const Result flag =
        run({"run", module_, "--scene", rig_, "--command", "Reset_Position", "--quiet=yes"});
    EXPECT_EQ(flag.status, 2);
    EXPECT_EQ(flag.err, "fennrake-host: run: option '--quiet' takes no value\n");
}

TEST_F(FennrakeHost, DoubleDashEndsTheOptions) {
    const Result plot = run({"plot", "--out", "p.svg", "--", rig_, "Arm_L", "H"});
    EXPECT_EQ(plot.status, 0) << plot.err;
    EXPECT_TRUE(fs::exists(folder_ / "p.svg"));
    // After "--" even --help is a word: here the module's file name.
    const Result list = run({"list", "--", "--help"});
    EXPECT_EQ(list.status, 2);
    EXPECT_EQ(list.err.rfind("fennrake-host: --help: cannot load the module", 0), 0u) << list.err;
}

TEST_F(FennrakeHost, HelpCommandIsTheCommandsHelp) {
    for (const char* subcommand : {"list", "run", "batch", "check", "diff", "demo", "plot"}) {
        SCOPED_TRACE(subcommand);
        const Result help = run({"help", subcommand});
        const Result option = run({subcommand, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, option.out);
        EXPECT_NE(help.out.find(std::string("usage: fennrake-host ") + subcommand),
                  std::string::npos);
    }
    const Result overview = run({"help"});
    EXPECT_EQ(overview.status, 0);
    EXPECT_NE(overview.out.find("Exit status:\n  0  success"), std::string::npos);
    const Result nothing = run({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.err, "fennrake-host: no command given (see fennrake-host --help)\n");
    const Result unknown = run({"help", "frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err,
              "fennrake-host: unknown command 'frobnicate' (see fennrake-host --help)\n");
}

TEST_F(FennrakeHost, QuietPrintsNothingButWrites) {
    const Result result = runScript(kSetValue, {"Arm_L"}, {"--quiet", "--out", "out.json"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::exists(folder_ / "out.json"));
    // Errors still show.
    const Result failed = runScript("choose mode 1\ncancel\n", {"Arm_L"}, {"--quiet"});
    EXPECT_EQ(failed.status, 4);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err,
              "fennrake-host: Tallimorph: the dialog was cancelled; nothing was written\n");
}

TEST_F(FennrakeHost, JsonReportHoldsChangesCommandsMessagesAndOutcome) {
    const Result result =
        runScript(kSetValue, {"Arm_L"}, {"--report", "json", "--out", "out.json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["command"], "Tallimorph");
    EXPECT_EQ(report["selection"], nlohmann::json::array({"Arm_L"}));
    EXPECT_EQ(report["dialog"]["result"], "confirmed");
    const nlohmann::json& keys = report["changes"]["keys"];
    ASSERT_EQ(keys.size(), 1u) << keys;
    EXPECT_EQ(keys[0]["item"], "Arm_L");
    EXPECT_EQ(keys[0]["channel"], "H");
    EXPECT_DOUBLE_EQ(keys[0]["frame"].get<double>(), 20.0);
    EXPECT_NEAR(keys[0]["after"]["value"].get<double>(), 45.0, 1e-9);
    EXPECT_TRUE(report["changes"]["limits"].empty());
    EXPECT_EQ(report["commands"].back()["text"], "Refresh");
    EXPECT_TRUE(report["messages"].empty());
    EXPECT_EQ(report["outcome"]["status"], 0);
    EXPECT_EQ(report["written"], nlohmann::json::array({"out.json"}));

    const Result rejected = runScript("choose mode 1\nconfirm\n", {"Arm_L"}, {"--report=json"});
    EXPECT_EQ(rejected.status, 4);
    const nlohmann::json refusal = nlohmann::json::parse(rejected.out);
    ASSERT_EQ(refusal["messages"].size(), 1u);
    EXPECT_EQ(refusal["messages"][0]["kind"], "warning");
    EXPECT_EQ(refusal["messages"][0]["gloss"],
              "no target channel is chosen (no \"A\" toggle is on)");
    EXPECT_EQ(refusal["outcome"]["status"], 4);
    EXPECT_TRUE(refusal["written"].empty());
    EXPECT_EQ(
        run({"run", module_, "--scene", rig_, "--command", "Reset_Position", "--report", "xml"})
            .status,
        2);
}

// The report says what the confirmed dialog held, the controls its mode uses: mode, frames,
// shift, targets, reversed slots, values, curve, check boxes and suffix, in text and in JSON.
TEST_F(FennrakeHost, TheReportSaysWhichChoicesWereConfirmed) {
    struct Case {
        const char* script;
        std::vector<std::string> select;
        std::vector<std::pair<std::string, std::string>> choices;  // every one, in order
    };
    const Case cases[] = {
        {"choose mode 6\ntype Frame 20\nset A H on\nset A P on\nvalue H 5\nchoose Curve TCB\n"
         "type T 0.5\ncheck r off\nconfirm\n",
         {"Arm_L"},
         {{"mode", "6: Add Value"},
          {"Frame", "20"},
          {"targets", "H P"},
          {"reversed", ""},
          {"H", "5"},
          {"P", "0"},
          {"Curve", "TCB"},
          {"tension", "0.5"},
          {"continuity", "0.0"},
          {"bias", "0.0"},
          {"r", "off"}}},
        {"choose mode 3:\ntype Frame 0\ntype - 30\ntype Shift 5\nset A rotation on\n"
         "set R B on\ncheck s on\nconfirm\n",
         {"Arm_R", "Arm_L"},
         {{"mode", "3: Copy Sequence"},
          {"Frame", "0"},
          {"-", "30"},
          {"Shift", "5"},
          {"targets", "H P B"},
          {"reversed", "B"},
          {"s", "on"},
          {"r", "on"}}},
        {"choose mode 0\nchoose Suffix \"str L:R\"\nset A X on\nconfirm\n",
         {"Arm_L"},
         {{"mode", "0: Copy FindPair"},
          {"Frame", "0"},
          {"targets", "X"},
          {"reversed", ""},
          {"Curve", "Default"},
          {"r", "on"},
          {"Suffix", "str L:R"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const Result text = runScript(c.script, c.select);
        const Result json = runScript(c.script, c.select, {"--report", "json"});
        ASSERT_NE(text.out.find(": confirmed\n"), std::string::npos) << text.out << text.err;
        std::string lines;
        nlohmann::json expected = nlohmann::json::object();
        for (const auto& [name, value] : c.choices) {
            const std::string shown = name == "-"   ? "- (last frame)"
                                      : name == "s" ? "s (include itself)"
                                      : name == "r" ? "r (apply limits)"
                                                    : name;
            lines += "  " + shown + ": " + (value.empty() ? "(none)" : value) + "\n";
            expected[name] = value;
        }
        const size_t at = text.out.find(": confirmed\n");
        EXPECT_EQ(text.out.substr(at + 12, lines.size()), lines) << text.out;
        EXPECT_EQ(text.out.substr(at + 12 + lines.size(), 5), "Keys ") << text.out;
        EXPECT_EQ(nlohmann::json::parse(json.out)["dialog"]["choices"], expected) << json.out;
    }
}

// --select reads every value one way: commas separate names ("\\," is a comma in a name),
// KIND:NAME, OWNER/BONE and id:0xHEX pick one of several items of a name, and a text that fits
// two items or two readings is refused with each of them named, as is an item named twice.
TEST_F(FennrakeHost, SelectReadsEveryValueOneWay) {
    writeFile(folder_ / "names.json", R"({"frameRate": 30, "items": [
        {"kind": "object", "name": "A,B"}, {"kind": "object", "name": "A"},
        {"kind": "object", "name": "B"}, {"kind": "object", "name": "C,D"},
        {"kind": "object", "name": "Arm"}, {"kind": "bone", "name": "Arm", "owner": "Arm"},
        {"kind": "object", "name": "bone:Leg"}, {"kind": "bone", "name": "Leg", "owner": "Arm"},
        {"kind": "light", "name": "Key"}, {"kind": "camera", "name": "Key"}]})");
    struct Case {
        std::vector<std::string> select;
        int status;
        const char* expected;  // in the report (status 0) or the one error line
    };
    const Case cases[] = {
        {{"A", "B"}, 0, "Selection: A, B\n"},
        {{"B,A"}, 0, "Selection: B, A\n"},
        {{"A\\,B"}, 0, "Selection: A,B\n"},
        {{"A\\,B,C\\,D"}, 0, "Selection: A,B, C,D\n"},
        {{"A,B"}, 2, "'A,B' could be read as the one item 'A,B' or as a list of 2 names"},
        {{"C,D"}, 2, "write the item as 'C\\,D'"},
        {{"A,,B"}, 2, "an empty item name in 'A,,B'"},
        // Items of different kinds with one name.
        {{"Arm"}, 2, "'Arm' fits 2 items: object 'Arm' (id:0x10000005), bone 'Arm' (id:0x"},
        {{"bone:Arm"}, 0, "Selection: Arm\n"},
        {{"Arm/Arm", "object:Arm"}, 0, "Selection: Arm, Arm\n"},
        {{"Key"}, 2, "light 'Key' (id:0x20000001), camera 'Key' (id:0x30000001)"},
        {{"camera:Key"}, 0, "Selection: Key\n"},
        {{"id:0x20000001"}, 0, "Selection: Key\n"},
        {{"bone:Leg"}, 2, "'bone:Leg' fits 2 items: object 'bone:Leg'"},
        {{"object:bone:Leg", "Leg"}, 0, "Selection: bone:Leg, Leg\n"},
        // An item named twice, in one value or in two.
        {{"A,A"}, 2, "'A' is selected twice"},
        {{"Arm/Arm", "bone:Arm"}, 2, "'Arm' is selected twice"},
        {{"Aa"}, 2, "no item named 'Aa' (did you mean 'A'?)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"run",        module_,     "--scene",
                                              "names.json", "--command", "Reset_Position"};
        for (const std::string& name : c.select) {
            arguments.push_back("--select");
            arguments.push_back(name);
        }
        SCOPED_TRACE(c.select.front());
        const Result result = run(arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE((c.status == 0 ? result.out : result.err).find(c.expected), std::string::npos)
            << result.out << result.err;
    }
    const Result none =
        run({"run", module_, "--scene", "names.json", "--command", "Reset_Position"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("nothing is selected"), std::string::npos) << none.err;
}

// Layout's selection holds an item once: a name given twice would key it twice (an added
// value added twice, a copy from an item onto itself). Refused in a run file's step too.
TEST_F(FennrakeHost, AnItemSelectedTwiceIsRefused) {
    writeFile(folder_ / "add.txt",
              "choose mode \"8: Add Sequence\"\ntype Frame 0\ntype - 30\nvalue H 5\nconfirm\n");
    const Result twice = run({"run", module_, "--scene", rig_, "--select", "Leg_L,Leg_L",
                              "--command", "Tallimorph", "--dialog", "add.txt", "--out", "o.json"});
    EXPECT_EQ(twice.status, 2) << twice.out;
    EXPECT_NE(twice.err.find("'Leg_L' is selected twice"), std::string::npos) << twice.err;
    writeFile(folder_ / "steps.txt",
              "Reset_Position --select Leg_L --select Leg_R --select Leg_L\n");
    const Result step = run({"batch", module_, "--scene", rig_, "--steps", "steps.txt"});
    EXPECT_EQ(step.status, 2) << step.out;
    EXPECT_NE(step.err.find("steps.txt: line 1: --select: 'Leg_L' is selected twice"),
              std::string::npos)
        << step.err;
    EXPECT_FALSE(fs::exists(folder_ / "o.json"));
}

TEST_F(FennrakeHost, ABareModuleNameIsFoundInTheCurrentFolder) {
    fs::copy_file(module_, folder_ / "Fennrake.p");
    const Result result = run({"list", "Fennrake.p"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Servers (11):"), std::string::npos);
}

}  // namespace
