// Dialog scripts as a technical director writes them: the syntax, its error messages, printing
// a script back, a script driving the real dialog to a confirmed run with its rendering kept,
// and the strict carrying out: a step that cannot be done as written ends the run with an
// error naming its line.
#include "tests/dialog/dialog_fixture.h"

namespace dialogtest {
namespace {

using Kind = DialogStep::Kind;

// The text has 22 lines but 20 steps, since the comment line and the blank line yield none. It
// also covers a carriage return before the newline and a last line without a newline.
TEST(DialogScriptTest, ParsesEveryStep) {
    const std::string text =
        "# a comment line\n"
        "\n"
        "type Frame 10   # trailing comment\n"
        "type T \"0.5 # kept\"\n"
        "value H -90.5\n"
        "click c\n"
        "group R rotation\n"
        "toggle A sz\n"
        "choose mode [3]\n"
        "choose mode 3:\n"
        "choose Curve Linear\n"
        "choose item [1]\n"
        "check s on\n"
        "key 1\n"
        "key 0x1010 +modifier\n"
        "key 13\n"
        "key space\n"
        "key ctrl+w\n"
        "menu 170 120 0\n"
        "menu 10 10 none event 225\n"
        "confirm\r\n"
        "cancel";
    std::string error;
    const auto script = sim::DialogScript::parse(text, &error);
    ASSERT_TRUE(script) << error;
    const auto& s = script->steps;
    ASSERT_EQ(s.size(), 20u);
    EXPECT_EQ(s[0].kind, Kind::Type);
    EXPECT_EQ(s[0].control.name, "Frame");
    EXPECT_EQ(s[0].text, "10");
    EXPECT_EQ(s[0].line, 3);
    // A # inside quotes belongs to the text; outside them, as on the line before, it starts a
    // comment.
    EXPECT_EQ(s[1].text, "0.5 # kept");
    EXPECT_EQ(s[2].kind, Kind::Value);
    EXPECT_EQ(s[2].control.index, sim::H);
    EXPECT_EQ(s[2].number, -90.5);
    EXPECT_EQ(s[3].kind, Kind::Click);
    EXPECT_EQ(s[4].kind, Kind::Group);
    EXPECT_EQ(s[4].control.name, "R");
    EXPECT_EQ(s[4].control.index, 1);
    EXPECT_EQ(s[5].control.index, sim::SZ);
    EXPECT_EQ(s[6].index, 3);
    // Without brackets the entry is sought by its label, so the index stays -1 and "3:" is kept as
    // text. [3] above is a position instead.
    EXPECT_EQ(s[7].index, -1);
    EXPECT_EQ(s[7].text, "3:");
    EXPECT_EQ(s[8].control.name, "Curve");
    EXPECT_EQ(s[8].text, "Linear");
    EXPECT_EQ(s[9].control.index, 1);
    EXPECT_TRUE(s[10].on);
    // A single digit means the character, so "key 1" is code 49, while "key 13" below is the code
    // 13 itself.
    EXPECT_EQ(s[11].key, '1');
    EXPECT_EQ(s[12].key, 0x1010);
    EXPECT_TRUE(s[12].modifier);
    EXPECT_EQ(s[13].key, 13);
    EXPECT_EQ(s[14].key, 32);
    // Ctrl with a letter gives the letter's place in the alphabet: w is the 23rd.
    EXPECT_EQ(s[15].key, 23);
    EXPECT_EQ(s[16].kind, Kind::Menu);
    EXPECT_EQ(s[16].x, 170);
    EXPECT_EQ(s[16].index, 0);
    // The event is 224 when the line names none; the next menu step overrides it with 225.
    EXPECT_EQ(s[16].event, 224);
    // "none" is stored as -1, the way to open a menu and pick nothing.
    EXPECT_EQ(s[17].index, -1);
    EXPECT_EQ(s[17].event, 225);
    EXPECT_EQ(s[18].kind, Kind::Confirm);
}

// Messages are compared word for word, so rewording one in the parser means changing it here. The
// first case has a blank line before the faulty one to show that it is counted.
TEST(DialogScriptTest, BadLinesNameTheLineAndTheProblem) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"confirm\n\ntype Fram 10", "line 3: unknown control 'Fram'"},
        {"click x", "line 1: unknown control 'x'"},
        {"toggle A Q", "line 1: unknown slot 'Q'"},
        {"toggle X H", "line 1: unknown control 'X' (A or R)"},
        {"group A legs", "line 1: unknown group 'legs'"},
        {"value H ninety", "line 1: not a finite number: 'ninety'"},
        {"value H inf", "line 1: not a finite number: 'inf'"},
        {"choose colour red", "line 1: unknown control 'colour'"},
        {"check s maybe", "line 1: expected on or off, not 'maybe'"},
        {"key", "line 1: expected 'key KEY [+modifier]'"},
        {"key xyz", "line 1: unknown key 'xyz'"},
        {"key 1 +shift", "line 1: unexpected '+shift' (only +modifier may follow)"},
        {"menu 10 ten 0", "line 1: menu position must be two integers"},
        {"menu 10 10 -2", "line 1: menu entry must be an index from 0 or none, not '-2'"},
        {"confirm now", "line 1: unexpected 'now' after 'confirm'"},
        {"type T \"open", "line 1: unclosed quote"},
        {"jump 3", "line 1: unknown step 'jump'"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(sim::DialogScript::parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Empty text is valid syntax and gives a script without steps; it is refused when it is run,
    // as the strict cases below show. The call also shows that the error pointer may be null.
    EXPECT_TRUE(sim::DialogScript::parse("", nullptr));
}

TEST(DialogScriptTest, DecodesLabelsOfBothEncodings) {
    EXPECT_EQ(sim::decodeLabel(japanese::kIncludeSelf.shiftJis), japanese::kIncludeSelf.utf8);
    EXPECT_EQ(sim::decodeLabel(japanese::kApplyLimits.utf8), japanese::kApplyLimits.utf8);
    EXPECT_EQ(sim::decodeLabel("Frame"), "Frame");
    // Two bytes give a single "?", so the pair is consumed as one character.
    EXPECT_EQ(sim::decodeLabel("\x88\x9F"), "?");  // a character outside the table
}

TEST_F(DialogTest, AWrittenScriptDrivesTheDialogAndKeepsItsRendering) {
    scene.build = 1539;  // Shift-JIS labels, decoded in the rendering
    std::string error;
    const auto script = sim::DialogScript::parse(
        "choose mode 1:          # \"1: Set Value\"\n"
        "choose Curve TCB\n"
        "type T 1\n"
        "value H 45\n"
        "set A H on              # already on after the edit: nothing clicked\n"
        "set R X off\n"
        "confirm\n",
        &error);
    ASSERT_TRUE(script) << error;
    panels.setScript(*script);
    host.clearLogs();
    // The command itself returns 0 here; whether the dialog was confirmed is read from the
    // outcome.
    EXPECT_EQ(sharedModule().run("Tallimorph", host), 0);
    EXPECT_EQ(outcome().kind, Outcome::Kind::Accepted);
    EXPECT_FALSE(panels.scriptError()) << *panels.scriptError();
    const sim::PanelState& p = shown();
    // The script typed "1", so the dialog's own formatting of the number is what is being read.
    EXPECT_EQ(fieldText(p, "T"), "1.0");
    // Editing H had already switched its toggle on. Had "set" clicked regardless, as "toggle"
    // does, this would be 0.
    EXPECT_EQ(p.toggle('A', sim::H)->integer, 1);
    EXPECT_EQ(p.toggle('A', sim::X)->integer, 0);
    EXPECT_EQ(p.toggle('R', sim::X)->integer, 0);
    EXPECT_TRUE(panels.scriptNotes().empty());
    const std::string& svg = panels.lastRendering();
    // Searching backwards from position 0 can match just at the start, so this tests that the
    // rendering begins with the XML declaration.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("Tallimorph"), std::string::npos);
    EXPECT_NE(svg.find("自身も対象(s)"), std::string::npos);
    EXPECT_NE(svg.find("1: Set Value"), std::string::npos);
    // The angle brackets require a text that is exactly 45, so digits inside a longer number or a
    // coordinate do not count.
    EXPECT_NE(svg.find(">45<"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    expectCleanHost();

    // A cancelled run keeps no rendering.
    panels.setSteps({DialogStep::cancel()});
    // Has to follow the checks on svg, because this run leaves the panel host with an empty
    // rendering.
    sharedModule().run("Tallimorph", host);
    EXPECT_TRUE(panels.lastRendering().empty());
}

// An empty error marks a script that must run to its end without one.
struct StrictCase {
    const char* script;
    const char* error;
};

// Each script is valid syntax and goes wrong, if at all, against the live dialog: a missing entry,
// a ghosted control, a step after closing or no closing step. Errors tied to a step start with its
// line, while those about the script as a whole do not.
TEST_F(DialogTest, AStepThatCannotBeCarriedOutEndsTheRunWithItsError) {
    const StrictCase cases[] = {
        {"choose mode \"6: Add Valeu\"\nset A H on\nconfirm\n",
         "line 1: mode popup: no entry '6: Add Valeu' (the entries: \"1: Set Value\", \"2: Copy\", "
         "\"3: Copy Sequence\", \"4: Copy Pair\", \"5: Copy Pair Sequence\", \"6: Add Value\", "
         "\"7: "
         "Add Extra\", \"8: Add Sequence\", \"9: Add Seq Extra\", \"0: Copy FindPair\", \"-:Copy "
         "FindPair Sequence\", \"^:Copy Sequence Own\")"},
        {"choose mode 1\nchoose item [5]\nconfirm\n",
         "line 2: item popup: entry [5] is not in a list of 2"},
        {"choose mode 1\ntype Shift 3\nconfirm\n",
         "line 2: 'Shift' is ghosted (disabled) at this point"},
        {"choose mode \"9: Add Seq Extra\"\ncheck s off\nconfirm\n",
         "line 2: check box (s) is ghosted (disabled) at this point"},
        {"choose mode 2\nset A scale on\nconfirm\n", ""},  // nine channels: allowed
        {"choose mode 1\nset A H on\nconfirm\ntoggle A X\n",
         "line 4: the dialog has already closed (at line 3); no step may follow"},
        {"choose mode 1\nset A H on\nkey d\n\n# done\ncancel\n",
         "line 6: the dialog has already closed (at line 3); no step may follow"},
        {"choose mode 1\nset A H on\n",
         "the script ends without confirm or cancel: the dialog is still open after line 2"},
        {"", "the script has no steps: it ends without confirm or cancel"},
        {"menu 170 120 40\ncancel\n",
         "line 1: menu entry 40 is not in the menu of 2 entries that opened"},
        {"menu 20 20 1 event 5\ncancel\n", "line 1: no menu opens at 20,20 to choose entry 1 from"},
    };
    for (const StrictCase& c : cases) {
        SCOPED_TRACE(c.script);
        std::string error;
        const auto script = sim::DialogScript::parse(c.script, &error);
        ASSERT_TRUE(script) << error;
        panels.setScript(*script);
        // One of the cases is confirmed, so without clearing, the commands it sent would still be
        // in the log when a later case expects none.
        host.clearLogs();
        sharedModule().run("Tallimorph", host);
        if (std::string(c.error).empty()) {
            EXPECT_FALSE(panels.scriptError()) << *panels.scriptError();
            // A script that runs through ends in a confirmed dialog, so the checks for a cancelled
            // run below do not apply to it.
            continue;
        }
        // Must be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(panels.scriptError());
        EXPECT_EQ(*panels.scriptError(), c.error);
        // The run ends as cancelled: nothing is keyed, no command sent.
        EXPECT_EQ(panels.lastRunResult(), 0);
        EXPECT_TRUE(host.commandTexts().empty());
    }
}

// The steps are compared, not the text, because the trailing comment is no part of a step and
// cannot come back. The text includes what printing could easily lose: escaped quotes and
// backslashes, an empty string, a trailing space inside quotes and a negative menu position.
TEST(DialogScriptTest, PrintsBackWhatParsesToTheSameSteps) {
    const std::string text =
        "type Frame 10   # trailing comment\n"
        "type T \"0.5 # \\\"kept\\\" \\\\ \"\n"
        "type Shift \"\"\n"
        "value H -90.5\nvalue X 0.1\nclick c\ngroup R rotation\ntoggle A sz\nset R scl on\n"
        "set A P off\nchoose mode [3]\nchoose mode 3:\nchoose Curve Linear\nchoose item \"1\"\n"
        "choose Suffix \"str L:R\"\ncheck s on\nkey 1\nkey 0x1010 +modifier\nkey 13\nkey space\n"
        "menu -170 120 0\nmenu 10 10 none event 225\nconfirm\ncancel\n";
    std::string error;
    const auto script = sim::DialogScript::parse(text, &error);
    ASSERT_TRUE(script) << error;
    const std::string printed = script->format();
    const auto again = sim::DialogScript::parse(printed, &error);
    ASSERT_TRUE(again) << error << "\n" << printed;
    // The loop below indexes both lists by the first one's size, so a difference in length has to
    // stop the test here.
    ASSERT_EQ(again->steps.size(), script->steps.size()) << printed;
    for (size_t i = 0; i < script->steps.size(); ++i) {
        sim::DialogStep expected = script->steps[i];
        expected.line = static_cast<int>(i) + 1;
        EXPECT_TRUE(again->steps[i] == expected) << i << ": " << printed;
    }
    // Printing the reparsed script must give the same text again, so repeated round trips do not
    // drift.
    EXPECT_EQ(again->format(), printed);
}

}  // namespace
}  // namespace dialogtest
