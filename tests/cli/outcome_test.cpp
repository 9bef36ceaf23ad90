// The outcome of a run decides its exit status: a dialog script that cannot be carried out as
// written is bad input (2, one line naming the script's line), a refusal by the module is 3, a
// cancelled or rejected dialog 4, and none of them writes --out or --dialog-svg.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/program.h"

namespace {

using namespace cli_test;

// One script with all that its run must produce. The test always asks for both --out and
// --dialog-svg, so a row only says whether the drawing is expected; out.json must stay as it was
// in every row.
struct OutcomeCase {
    const char* name;
    const char* script;
    std::vector<std::string> select;
    int status;
    // Each part is searched for after the end of the one before, so the order in a row matters: a
    // warning must come before the closing line about what was written.
    std::vector<std::string> err;  // parts of standard error, in order
    size_t errLines;
    // The default lets rows that never reach a confirmed dialog leave the field out.
    bool drawn = false;  // the script confirmed the dialog: --dialog-svg is written
};

// Rows with status 2 expect one error line; the two rows in which the module itself objects expect
// its message and then a summary, hence 2 lines. In the Japanese text the literal is split before
// the "2" because a hex escape takes every hex digit that follows: \x8C2 would be read as a single
// escape.
const OutcomeCase kOutcomes[] = {
    {"a typo in a popup entry",
     "choose mode \"6: Add Valeu\"\nset A H on\nvalue H 10\nconfirm\n",
     {"Arm_L"},
     2,
     {"fennrake-host: script.txt: line 1: ", "'6: Add Valeu'"},
     1},
    {"a step aimed at a ghosted control",
     "choose mode \"9: Add Seq Extra\"\ncheck s off\ntype - 30\nset A P on\nconfirm\n",
     {"Leg_L"},
     2,
     {"fennrake-host: script.txt: line 2: ", "ghosted"},
     1},
    {"a value field in a copy mode",
     "choose mode \"2: Copy\"\nset A H on\nvalue H 10\nconfirm\n",
     {"Arm_R", "Arm_L"},
     2,
     {"fennrake-host: script.txt: line 3: ", "ghosted"},
     1},
    {"an item entry not in the list",
     "choose item [3]\nset A H on\nconfirm\n",
     {"Arm_L"},
     2,
     {"fennrake-host: script.txt: line 1: ", "entry [3]"},
     1},
    {"steps after confirm",
     "choose mode 1\nset A H on\nconfirm\nvalue H 10\n",
     {"Arm_L"},
     2,
     {"fennrake-host: script.txt: line 4: ", "closed"},
     1},
    {"steps after a key that closed the dialog",
     "choose mode 1\nset A H on\nkey enter\nvalue H 10\nconfirm\n",
     {"Arm_L"},
     2,
     {"fennrake-host: script.txt: line 4: ", "closed"},
     1},
    {"a script without confirm or cancel",
     "choose mode 1\nset A H on\nvalue H 10\n",
     {"Arm_L"},
     2,
     {"fennrake-host: script.txt: ", "without confirm or cancel"},
     1},
    {"the dialog rejects its choices",
     "choose mode \"2: Copy\"\ncheck s off\nset A H on\nconfirm\n",
     {"Arm_L"},
     4,
     {"fennrake-host: Tallimorph: warning: ",
      "\xE3\x82\xA2\xE3\x82\xA4\xE3\x83\x86\xE3\x83\xA0\xE3\x81\x8C"
      "2\xE3\x81\xA4\xE4\xBB\xA5\xE4\xB8\x8A\xE5\xBF\x85\xE8\xA6\x81\xE3\x81\xA7\xE3\x81\x99",
      "(two or more items must be selected for this mode)",
      "fennrake-host: Tallimorph: the module rejected the dialog's choices; written only: "
      "dialog.svg\n"},
     2,
     true},
    {"the script cancels",
     "choose mode 1\nset A H on\ncancel\n",
     {"Arm_L"},
     4,
     {"fennrake-host: Tallimorph: the dialog was cancelled; nothing was written\n"},
     1},
    {"the module finds no key to copy",
     "choose mode \"3: Copy Sequence\"\ntype Frame 500\ntype - 600\nset A rotation on\n"
     "confirm\n",
     {"Arm_R", "Arm_L"},
     3,
     {"fennrake-host: Tallimorph: notice: ",
      "(no valid key in the target channels or the frame "
      "range: nothing was copied)",
      "fennrake-host: Tallimorph: the module refused; written only: dialog.svg\n"},
     2,
     true},
};

TEST_F(FennrakeHost, TheOutcomeDecidesTheExitStatus) {
    const std::string original = "{\"untouched\": true}\n";
    for (const OutcomeCase& outcome : kOutcomes) {
        SCOPED_TRACE(outcome.name);
        writeFile(folder_ / "out.json", original);
        // runScript stores the script as script.txt in the test's folder, which is why the errors
        // name that file and why it appears in the folder listing below.
        const Result result = runScript(outcome.script, outcome.select,
                                        {"--out", "out.json", "--dialog-svg", "dialog.svg"});
        EXPECT_EQ(result.status, outcome.status) << result.out << result.err;
        size_t at = 0;
        for (const std::string& part : outcome.err) {
            const size_t found = result.err.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\nin: " << result.err;
            // After a part that was not found the position stays where it was, so the remaining
            // parts are still checked and reported. Adding to npos would wrap round to a small
            // number and spoil the order check.
            at = found == std::string::npos ? at : found + part.size();
        }
        EXPECT_EQ(count(result.err, "\n"), outcome.errLines) << result.err;
        EXPECT_EQ(readFile(folder_ / "out.json"), original);
        // The dialog is drawn when the script confirmed it, whatever the module then said.
        const bool drawn = result.err.find("written only: dialog.svg") != std::string::npos;
        // Checked in both directions: a drawing announced for a script that never confirmed is as
        // wrong as one left out.
        EXPECT_EQ(drawn, outcome.drawn);
        if (drawn) {
            EXPECT_NE(readFile(folder_ / "dialog.svg").find("<svg"), std::string::npos);
            // Removed so that the folder check below can expect the same two files for every row,
            // and so that no drawing is carried over into the next one.
            fs::remove(folder_ / "dialog.svg");
        }
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. The list also shows that no partial output or temporary file was left.
        EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"out.json", "script.txt"}));
        if (outcome.status == 2) {
            EXPECT_EQ(result.out, "");  // bad input gives no report
        } else {
            // Refusals and cancelled dialogs do give a report, and its outcome line must carry the
            // same number as the exit status.
            EXPECT_NE(result.out.find("Outcome: " + std::to_string(outcome.status)),
                      std::string::npos)
                << result.out;
        }
    }
}

TEST_F(FennrakeHost, ASuccessfulRunWritesEveryOutput) {
    // The counterpart of the table above: the same two outputs are asked for, but here the run
    // succeeds, so both must be written and standard error must stay empty.
    const Result result =
        runScript("choose mode 1\ntype Frame 20\nset A H on\nvalue H 45\nconfirm\n", {"Arm_L"},
                  {"--out", "out.json", "--dialog-svg", "dialog.svg"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("Outcome: 0 (success)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Written: out.json\nWritten: dialog.svg\n"), std::string::npos)
        << result.out;
    EXPECT_NE(readFile(folder_ / "dialog.svg").find("<svg"), std::string::npos);
    EXPECT_NE(readFile(folder_ / "out.json").find("fennrake-scene"), std::string::npos);
}

// A popup entry is chosen by its label, whole or the unique start of it, and by index only as
// [N]: "choose mode 6" is "6: Add Value", never the entry at index 6. A text that fits two
// entries is refused with both named.
TEST_F(FennrakeHost, APopupEntryIsChosenByItsLabel) {
    // Two items share the name Arm, an object and a bone, and two more names begin with it. This
    // gives equal labels as well as labels that are the start of others. The rows tell the twins
    // apart with object:Arm and bone:Arm.
    writeFile(folder_ / "twins.json", R"({"frameRate": 30, "items": [
        {"kind": "object", "name": "Arm"}, {"kind": "bone", "name": "Arm", "owner": "Arm"},
        {"kind": "object", "name": "Arm_L"}, {"kind": "object", "name": "Arm_R"}]})");
    struct Case {
        const char* choose;
        std::vector<std::string> select;
        const char* chosen;  // the entry the drawn dialog shows; null: refused with `error`
        const char* error;
    };
    // Indices count from 0 but the labels start at 1, so [0] is "1: Set Value" and [5] is "6: Add
    // Value". The list has 12 entries, so [11] is the last and [12] is refused. An empty text is
    // the start of every label and therefore fits more than one.
    const Case cases[] = {
        {"mode 6", {"Arm_L"}, "6: Add Value", nullptr},
        {"mode 6:", {"Arm_L"}, "6: Add Value", nullptr},
        {"mode 6: Add", {"Arm_L"}, "6: Add Value", nullptr},
        {"mode \"6: Add Value\"", {"Arm_L"}, "6: Add Value", nullptr},
        {"mode 0", {"Arm_L"}, "0: Copy FindPair", nullptr},
        {"mode [5]", {"Arm_L"}, "6: Add Value", nullptr},
        {"mode [0]", {"Arm_L"}, "1: Set Value", nullptr},
        {"mode [12]", {"Arm_L"}, nullptr, "entry [12] is not in a list of 12"},
        {"mode \"\"",
         {"Arm_L"},
         nullptr,
         "'' fits more than one entry: [0] \"1: Set Value\" and [1]"},
        {"item Arm_R", {"Arm_L", "Arm_R"}, "Arm_R", nullptr},
        {"item Arm",
         {"Arm_L", "Arm_R"},
         nullptr,
         "'Arm' fits more than one entry: [0] \"Arm_L\" and [1] \"Arm_R\""},
        // The whole label before the starts of others; two whole labels are refused.
        {"item Arm", {"object:Arm", "Arm_L"}, "Arm", nullptr},
        {"item Arm",
         {"object:Arm", "bone:Arm"},
         nullptr,
         "'Arm' fits more than one entry: [0] \"Arm\" and [1] \"Arm\""},
        {"item [1]", {"object:Arm", "bone:Arm"}, "Arm", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choose);
        std::string script = std::string("choose ") + c.choose + "\n";
        if (std::string(c.choose).rfind("item", 0) == 0) {
            script = "choose mode 1\n" + script;
        }
        writeFile(folder_ / "choose.txt", script + "type Frame 20\nset A H on\nconfirm\n");
        std::vector<std::string> arguments = {
            "run",        module_,    "--scene",    "twins.json",   "--command",
            "Tallimorph", "--dialog", "choose.txt", "--dialog-svg", "dialog.svg"};
        for (const std::string& name : c.select) {
            // Each name gets its own --select, so the option may be repeated and the selections
            // add up.
            arguments.insert(arguments.end(), {"--select", name});
        }
        // A drawing from an earlier row would satisfy the existence check below even if this run
        // wrote none.
        fs::remove(folder_ / "dialog.svg");
        const Result result = run(arguments);
        if (c.chosen == nullptr) {
            EXPECT_EQ(result.status, 2) << result.out;
            // The line number is worked out from the script: 2 when it starts with the added mode
            // step, otherwise 1. No row may itself choose "mode 1", or it would be taken for an
            // item row.
            EXPECT_NE(result.err.find(std::string("choose.txt: line ") +
                                      (script.rfind("choose mode 1\n", 0) == 0 ? "2" : "1")),
                      std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
            continue;
        }
        // The drawing is checked instead of the exit status because it is made once the script
        // confirms. The module may still refuse the run, for instance for too few items, without
        // hiding which entry was chosen.
        ASSERT_TRUE(fs::exists(folder_ / "dialog.svg")) << result.out << result.err;
        const std::string svg = readFile(folder_ / "dialog.svg");
        // With the brackets the label must be the whole text of an element, so an expected "Arm"
        // is not met by "Arm_L".
        EXPECT_NE(svg.find(std::string(">") + c.chosen + "<"), std::string::npos) << svg;
    }
}

}  // namespace
