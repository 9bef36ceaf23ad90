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

// Four tests below share this script, and two of them check its numbers: the JSON report must show
// one key on H at frame 20 with the value 45, and the short-forms test looks for "1: Set Value". A
// change here has to be carried into both.
const char* const kSetValue = "choose mode 1\ntype Frame 20\nset A H on\nvalue H 45\nconfirm\n";

TEST_F(FennrakeHost, VersionIsTheProjects) {
    // Starting from a std::string makes each + join text. The comparison covers the whole output,
    // so one extra line or a missing newline fails.
    const Result result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("fennrake-host ") + FENNRAKE_VERSION + "\n");
}

TEST_F(FennrakeHost, OptionsTakeTheirValueAfterAnEqualsSignToo) {
    // The script is written to folder_ but named without a path on the command line, so these runs
    // depend on the program starting in folder_.
    writeFile(folder_ / "script.txt", kSetValue);
    const Result spaced = run({"run", module_, "--scene", rig_, "--select", "Arm_L", "--command",
                               "Tallimorph", "--dialog", "script.txt", "--out", "a.json"});
    // This run writes to b.json, so it can't overwrite the first result. Both status checks below
    // are ASSERTs, so the files are compared only after two successful runs.
    const Result joined = run({"run", module_, "--scene=" + rig_, "--select=Arm_L",
                               "--command=Tallimorph", "--dialog=script.txt", "--out=b.json"});
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(readFile(folder_ / "a.json"), readFile(folder_ / "b.json"));
    // An option without a value refuses one.
    const Result flag =
        run({"run", module_, "--scene", rig_, "--command", "Reset_Position", "--quiet=yes"});
    EXPECT_EQ(flag.status, 2);
    // Status 2 alone would prove little, since a run with nothing selected ends with 2 as well.
    // The exact text shows that the value given to --quiet was the reason.
    EXPECT_EQ(flag.err, "fennrake-host: run: option '--quiet' takes no value\n");
}

TEST_F(FennrakeHost, DoubleDashEndsTheOptions) {
    // The option before "--" still counts as one, while the three words after it are read as plain
    // arguments.
    const Result plot = run({"plot", "--out", "p.svg", "--", rig_, "Arm_L", "H"});
    EXPECT_EQ(plot.status, 0) << plot.err;
    EXPECT_TRUE(fs::exists(folder_ / "p.svg"));
    // After "--" even --help is a word: here the module's file name.
    const Result list = run({"list", "--", "--help"});
    EXPECT_EQ(list.status, 2);
    // rfind with position 0 looks only at the start of the text, so this means "begins with". What
    // follows the prefix is left open.
    EXPECT_EQ(list.err.rfind("fennrake-host: --help: cannot load the module", 0), 0u) << list.err;
}

TEST_F(FennrakeHost, HelpCommandIsTheCommandsHelp) {
    // The list is kept by hand, so a new subcommand isn't covered until its name is added here.
    for (const char* subcommand : {"list", "run", "batch", "check", "diff", "demo", "plot"}) {
        SCOPED_TRACE(subcommand);
        const Result help = run({"help", subcommand});
        const Result option = run({subcommand, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, option.out);
        // The comparison above would also hold for two empty outputs. Finding the usage line rules
        // that out and shows that the page belongs to this subcommand.
        EXPECT_NE(help.out.find(std::string("usage: fennrake-host ") + subcommand),
                  std::string::npos);
    }
    const Result overview = run({"help"});
    EXPECT_EQ(overview.status, 0);
    EXPECT_NE(overview.out.find("Exit status:\n  0  success"), std::string::npos);
    const Result nothing = run({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.err, "fennrake-host: no command given (see fennrake-host --help)\n");
    // This word gets no "did you mean", unlike 'lsit' in MessagesNameWhatIsWrong, which gets
    // 'list'. A new command with a name close to this one could change the expected text.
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
    // Status 4 marks a command that ran but was cancelled or refused, while 2 is expected for a
    // bad command line. The message names the module's command, Tallimorph, and not the subcommand
    // run.
    EXPECT_EQ(failed.status, 4);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err,
              "fennrake-host: Tallimorph: the dialog was cancelled; nothing was written\n");
}

TEST_F(FennrakeHost, JsonReportHoldsChangesCommandsMessagesAndOutcome) {
    const Result result =
        runScript(kSetValue, {"Arm_L"}, {"--report", "json", "--out", "out.json"});
    ASSERT_EQ(result.status, 0) << result.err;
    // All of standard output must be one JSON document: parse throws on any stray text before or
    // after it, which fails the test.
    const nlohmann::json report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["command"], "Tallimorph");
    EXPECT_EQ(report["selection"], nlohmann::json::array({"Arm_L"}));
    EXPECT_EQ(report["dialog"]["result"], "confirmed");
    // This reference points into report, so report has to outlive it. The ASSERT on the size must
    // stay ahead of keys[0], because indexing a const json array past its end is undefined.
    const nlohmann::json& keys = report["changes"]["keys"];
    ASSERT_EQ(keys.size(), 1u) << keys;
    EXPECT_EQ(keys[0]["item"], "Arm_L");
    EXPECT_EQ(keys[0]["channel"], "H");
    EXPECT_DOUBLE_EQ(keys[0]["frame"].get<double>(), 20.0);
    EXPECT_NEAR(keys[0]["after"]["value"].get<double>(), 45.0, 1e-9);
    EXPECT_TRUE(report["changes"]["limits"].empty());
    // Only the last command is pinned, so others may come before Refresh without failing the test.
    EXPECT_EQ(report["commands"].back()["text"], "Refresh");
    EXPECT_TRUE(report["messages"].empty());
    EXPECT_EQ(report["outcome"]["status"], 0);
    // The path is listed as it was given to --out, not as a full path.
    EXPECT_EQ(report["written"], nlohmann::json::array({"out.json"}));

    // The script confirms without switching on an "A" toggle, so the command is refused. The
    // report still arrives on standard output as valid JSON, with the refusal as its single
    // message and status 4 repeated inside it.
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
    // The choices are a vector of pairs and not a map, because their order is the order of the
    // lines expected in the text report.
    struct Case {
        const char* script;
        std::vector<std::string> select;
        std::vector<std::pair<std::string, std::string>> choices;  // every one, in order
    };
    // The cases mix typed and untouched controls. In the first, P is a target without a value and
    // must show 0, and only the tension of the TCB curve is typed, so the other two show 0.0. In
    // the second, "rotation" switches on H, P and B together. In the third, Frame, Curve and r are
    // never set and must appear with their defaults.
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
        // This must stop the test on failure: the same search is repeated below, and with no
        // match, npos + 12 would wrap round to 11 and compare unrelated text.
        ASSERT_NE(text.out.find(": confirmed\n"), std::string::npos) << text.out << text.err;
        std::string lines;
        // JSON objects compare by key whatever their order, so only the text report checks the
        // order of the choices.
        nlohmann::json expected = nlohmann::json::object();
        for (const auto& [name, value] : c.choices) {
            // Three controls carry an explanation in the text report, while the JSON report keeps
            // the bare name as its key.
            const std::string shown = name == "-"   ? "- (last frame)"
                                      : name == "s" ? "s (include itself)"
                                      : name == "r" ? "r (apply limits)"
                                                    : name;
            // An empty value reads "(none)" in text but stays "" in JSON. An empty "reversed"
            // gives the line "  reversed: (none)".
            lines += "  " + shown + ": " + (value.empty() ? "(none)" : value) + "\n";
            expected[name] = value;
        }
        const size_t at = text.out.find(": confirmed\n");
        // 12 is the length of ": confirmed\n", so the comparison starts on the first choice line.
        EXPECT_EQ(text.out.substr(at + 12, lines.size()), lines) << text.out;
        // The next section must follow at once, so a choice line too many fails here.
        EXPECT_EQ(text.out.substr(at + 12 + lines.size(), 5), "Keys ") << text.out;
        EXPECT_EQ(nlohmann::json::parse(json.out)["dialog"]["choices"], expected) << json.out;
    }
}

// --select reads every value one way: commas separate names ("\\," is a comma in a name),
// KIND:NAME, OWNER/BONE and id:0xHEX pick one of several items of a name, and a text that fits
// two items or two readings is refused with each of them named, as is an item named twice.
TEST_F(FennrakeHost, SelectReadsEveryValueOneWay) {
    // The expected ids match an item's place within its kind: Arm is the fifth object and has
    // id:0x10000005, and Key is the first light and has id:0x20000001. Putting a new item ahead of
    // these may break the expected texts.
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
    // 'A,B' is refused because it is one item and also a list of two existing ones. 'C,D' is
    // refused though neither C nor D exists, so an unescaped comma is not quietly taken as part of
    // a name. In "object:bone:Leg" the kind ends at the first colon, and plain "Leg" fits just the
    // bone, since the object's full name is "bone:Leg".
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
            // Each value gets its own --select, so a case with two values tests the repeated
            // option and a case with commas tests the splitting.
            arguments.push_back("--select");
            arguments.push_back(name);
        }
        SCOPED_TRACE(c.select.front());
        const Result result = run(arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        // A successful run is checked on standard output and a refused one on standard error. The
        // other stream is printed only when the check fails.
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
    // The two Leg_L entries have Leg_R between them, so comparing neighbours alone would not catch
    // the repeat. The run above covers the comma form.
    writeFile(folder_ / "steps.txt",
              "Reset_Position --select Leg_L --select Leg_R --select Leg_L\n");
    const Result step = run({"batch", module_, "--scene", rig_, "--steps", "steps.txt"});
    EXPECT_EQ(step.status, 2) << step.out;
    EXPECT_NE(step.err.find("steps.txt: line 1: --select: 'Leg_L' is selected twice"),
              std::string::npos)
        << step.err;
    // The first run was given --out o.json, so the missing file shows that it was refused before
    // anything was written.
    EXPECT_FALSE(fs::exists(folder_ / "o.json"));
}

TEST_F(FennrakeHost, ABareModuleNameIsFoundInTheCurrentFolder) {
    // copy_file throws if the target already exists, so folder_ must not hold a Fennrake.p yet.
    fs::copy_file(module_, folder_ / "Fennrake.p");
    const Result result = run({"list", "Fennrake.p"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The count shows that the module was loaded and read, not just found. It has to be updated
    // when the module's number of servers changes.
    EXPECT_NE(result.out.find("Servers (11):"), std::string::npos);
}

// Each message names what is wrong: an unknown short option or a word too many is not "expected
// MODULE"; an option's bad value is the option's, not the scene's; unknown options, commands
// and items get "did you mean"; a long text is cut in the message.
TEST_F(FennrakeHost, MessagesNameWhatIsWrong) {
    // The length can't be raised freely: Linux commonly refuses a single argument of 128 KiB or
    // more, and the program would then not start.
    const std::string longName(100000, 'x');
    struct Case {
        std::vector<std::string> arguments;  // MODULE and RIG stand for the module and the rig
        std::string expected;                // the one line on standard error
    };
    // Expected texts without a final newline are beginnings only, such as the one that stops
    // before the list of commands on offer. In the last two cases, run rejects --steps as unknown
    // before the clash over standard input matters, while batch knows both options and reports the
    // clash.
    const Case cases[] = {
        {{"run", "MODULE", "-v"},
         "fennrake-host: run: unknown option '-v' (did you mean '--version'? it goes before the "
         "command) (see fennrake-host run --help)\n"},
        {{"list", "MODULE", "-x"},
         "fennrake-host: list: unknown option '-x' (see fennrake-host list --help)\n"},
        {{"run", "MODULE", "--scene", "RIG", "--command", "Reset_Position", "--", "extra"},
         "fennrake-host: run: unexpected 'extra' (expected MODULE, then options) (see "
         "fennrake-host run --help)\n"},
        {{"run", "MODULE", "--scene", "RIG", "--comand", "Reset_Position"},
         "fennrake-host: run: unknown option '--comand' (did you mean '--command'?) (see "
         "fennrake-host run --help)\n"},
        {{"run", "MODULE", "--scene", "RIG", "--select", "Arm_L", "--command", "Reset_Position",
          "--frame", "x"},
         "fennrake-host: run: --frame: 'x' is not a whole number\n"},
        {{"run", "MODULE", "--scene", "RIG", "--select", "Arm_l", "--command", "Reset_Position"},
         "fennrake-host: RIG: --select: no item named 'Arm_l' (did you mean 'Arm_L'?)\n"},
        {{"run", "MODULE", "--scene", "RIG", "--select", "Arm_L", "--command", "Reset_Positon"},
         "fennrake-host: run: unknown command 'Reset_Positon' (did you mean 'Reset_Position'?); "
         "the module offers: "},
        {{"lsit", "MODULE"}, "fennrake-host: unknown command 'lsit' (did you mean 'list'?)\n"},
        {{"run", "MODULE", "--scene", "RIG", "--select", longName, "--command", "Reset_Position"},
         "fennrake-host: RIG: --select: no item named '" + std::string(60, 'x') +
             "... (100000 bytes)'\n"},
        {{"run", "MODULE", "--scene", "RIG", "--command", longName},
         "fennrake-host: run: unknown command '" + std::string(60, 'x') + "... (100000 bytes)'"},
        {{"run", "MODULE", "--scene", "-", "--steps", "-"},
         "fennrake-host: run: unknown option '--steps'"},
        {{"batch", "MODULE", "--scene", "-", "--steps", "-"},
         "fennrake-host: batch: --scene and --steps both read standard input (-); only one "
         "can\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            arguments.push_back(argument == "MODULE" ? module_
                                : argument == "RIG"  ? rig_
                                                     : argument);
        }
        // The cut keeps the 100000-byte name from flooding the trace.
        SCOPED_TRACE(arguments.back().substr(0, 80));
        const Result result = run(arguments);
        EXPECT_EQ(result.status, 2) << result.out;
        std::string expected = c.expected;
        // Just the first RIG is replaced by the path, 3 being its length. MODULE is left alone,
        // because the program itself prints that word in "expected MODULE, then options".
        const size_t rig = expected.find("RIG");
        if (rig != std::string::npos) {
            expected.replace(rig, 3, rig_);
        }
        // If the error is shorter than the expected text, substr returns all of it and the
        // comparison fails as it should.
        EXPECT_EQ(result.err.substr(0, expected.size()), expected) << result.err.substr(0, 400);
        EXPECT_EQ(count(result.err, "\n"), 1u);
        // The limit includes the path in rig_ where a message names the scene, so a very deep
        // folder uses up part of the 400 bytes.
        EXPECT_LT(result.err.size(), 400u);
    }
}

// The short forms -o and -q, and - for standard input (a scene, a script or a run file) as for
// standard output.
TEST_F(FennrakeHost, ShortFormsAndStandardInput) {
    // The last argument is the file fed to standard input, here the rig that "--scene -" reads.
    const Result quiet = runProgram({"run", module_, "--scene", "-", "--select", "Arm_L",
                                     "--command", "Reset_Position", "-q", "-o", "out.json"},
                                    folder_, 0, rig_);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out + quiet.err, "");
    // Status 1 is expected because the files differ: the reset changed the scene that came through
    // standard input, and -o saved the result.
    EXPECT_EQ(run({"diff", rig_, "out.json", "-q"}).status, 1);
    writeFile(folder_ / "script.txt", kSetValue);
    const Result script = runProgram({"run", module_, "--scene", rig_, "--select", "Arm_L",
                                      "--command", "Tallimorph", "--dialog", "-"},
                                     folder_, 0, folder_ / "script.txt");
    EXPECT_EQ(script.status, 0) << script.err;
    // This line comes from the confirmed choices in the report, so it shows that the script was
    // really read from standard input.
    EXPECT_NE(script.out.find("mode: 1: Set Value"), std::string::npos) << script.out;
    writeFile(folder_ / "steps.txt", "Reset_Position --select Hand_L\n");
    const Result steps = runProgram({"batch", module_, "--scene", rig_, "--steps", "-"}, folder_, 0,
                                    folder_ / "steps.txt");
    EXPECT_EQ(steps.status, 0) << steps.err;
    writeFile(folder_ / "bad.json", "{\"frameRate\": 30, \"items\": [{\"kind\": \"object\"}]}");
    const Result bad = runProgram({"check", "-"}, folder_, 0, folder_ / "bad.json");
    EXPECT_EQ(bad.status, 2);
    // The message says "standard input" and not "-", and counts items from 0, so items[0] is the
    // first.
    EXPECT_EQ(bad.err, "fennrake-host: standard input: items[0]: missing field 'name'\n");
}

}  // namespace
