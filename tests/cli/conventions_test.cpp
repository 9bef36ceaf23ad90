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

const char* const kSetValue = "choose mode 0\ntype Frame 20\nset A H on\nvalue H 45\nconfirm\n";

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
    const Result failed = runScript("choose mode 0\ncancel\n", {"Arm_L"}, {"--quiet"});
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

    const Result rejected = runScript("choose mode 0\nconfirm\n", {"Arm_L"}, {"--report=json"});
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

TEST_F(FennrakeHost, SelectIsRepeatableAndFindsNamesWithCommas) {
    writeFile(folder_ / "commas.json", R"({"frameRate": 30, "items": [
        {"kind": "object", "name": "A,B"}, {"kind": "object", "name": "A"},
        {"kind": "object", "name": "B"}, {"kind": "object", "name": "C"}]})");
    struct Case {
        std::vector<std::string> select;
        const char* selection;
    };
    const Case cases[] = {
        {{"A,B"}, "Selection: A,B\n"},  // the item of that name
        {{"A", "B"}, "Selection: A, B\n"},
        {{"C,A"}, "Selection: C, A\n"},  // no item "C,A": a list
        {{"C", "A,B", "B"}, "Selection: C, A,B, B\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"run",         module_,     "--scene",
                                              "commas.json", "--command", "Reset_Position"};
        for (const std::string& name : c.select) {
            arguments.push_back("--select");
            arguments.push_back(name);
        }
        const Result result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(c.selection), std::string::npos) << result.out;
    }
    const Result none =
        run({"run", module_, "--scene", "commas.json", "--command", "Reset_Position"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("nothing is selected"), std::string::npos) << none.err;
}

TEST_F(FennrakeHost, ABareModuleNameIsFoundInTheCurrentFolder) {
    fs::copy_file(module_, folder_ / "Fennrake.p");
    const Result result = run({"list", "Fennrake.p"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Servers (11):"), std::string::npos);
}

}  // namespace
