// The context menus: which menu a press opens where, the labels the host is given in both
// encodings, and what every entry does.
#include <functional>

#include "tests/dialog/dialog_fixture.h"

namespace dialogtest {
namespace {

using Steps = std::vector<DialogStep>;
using sim::PanelState;

// Prefix of the entry labels that can be chosen. Separators use the other prefix, yet they take up
// an index of their own, so the entry numbers in the tests count them.
const std::string kEntry = "\x03(i:17) ";
const std::string kSeparator = "\x03(c:Nc_BG)--------------";

// A control that isn't found counts as off, so a check that expects "off" passes for a missing
// toggle as well.
bool on(const sim::ControlState* c) {
    return c != nullptr && c->integer != 0;
}

// Declared ahead because the fixture's member function takes a vector of it; the definition must
// come before the first use that needs the full type.
struct EntryCase;

class MenusTest : public DialogTest {
  protected:
    MenusTest() {
        // Frames that differ from the other frame numbers used in these tests, so that the preview
        // entry's effect can be recognised in the fields.
        scene.previewFirstFrame = 12;
        scene.previewLastFrame = 60;
    }
    // Runs each case's steps in mode "1: Set Value", cancels, and checks the panel shown.
    void runEntryCases(const std::vector<EntryCase>& cases);
};

TEST_F(MenusTest, LabelsOfEveryMenuInBothEncodings) {
    struct Case {
        int32_t build;
        bool utf8;
    };
    // The builds stand on both sides of two switches: labels turn to UTF-8 at 1540 and go back to
    // Shift_JIS at 2519, with 2518 the last UTF-8 build tested.
    for (const Case c :
         {Case{1539, false}, Case{1540, true}, Case{2518, true}, Case{2519, false}}) {
        SCOPED_TRACE(c.build);
        scene.build = c.build;
        // One press for each menu, in the order main, value, group, TCB. Entry -1 chooses nothing,
        // so the dialog stays unchanged and the four menus can be opened in one run.
        run({DialogStep::menu(300, 10, -1), DialogStep::menu(10, 55, -1),
             DialogStep::menu(60, 120, -1), DialogStep::menu(10, 150, -1), DialogStep::cancel()});
        const auto& menus = panels.menuDeployments();
        ASSERT_EQ(menus.size(), 4u);
        // The first Shift_JIS label is split into two literals because a hex escape takes as many
        // hex digits as follow: written together, the F of "Frame" would be read as part of the
        // escape before it. Separators hold indices 3, 6 and 8.
        const std::vector<std::string> main = {
            kEntry + (c.utf8 ? "前回Frame(F)"
                             : "\x91\x4F\x89\xF1"
                               "Frame(F)"),
            kEntry + (c.utf8 ? "前回対象  (A)" : "\x91\x4F\x89\xF1\x91\xCE\x8F\xDB  (A)"),
            kEntry + (c.utf8 ? "前回指定  (R)" : "\x91\x4F\x89\xF1\x8E\x77\x92\xE8  (R)"),
            kSeparator,
            kEntry + (c.utf8 ? "全てを対象" : "\x91\x53\x82\xC4\x82\xF0\x91\xCE\x8F\xDB"),
            kEntry + (c.utf8 ? "対象を解除" : "\x91\xCE\x8F\xDB\x82\xF0\x89\xF0\x8F\x9C"),
            kSeparator,
            kEntry + (c.utf8 ? "Prev 範囲" : "Prev \x94\xCD\x88\xCD"),
            kSeparator,
            kEntry + (c.utf8 ? "基本値入力" : "\x8A\xEE\x96\x7B\x92\x6C\x93\xFC\x97\xCD"),
            kEntry + (c.utf8 ? "初期値復帰" : "\x8F\x89\x8A\xFA\x92\x6C\x95\x9C\x8B\x41"),
        };
        // The count includes the three separators.
        EXPECT_EQ(menus[0].count, 11);
        EXPECT_EQ(menus[0].labels, main);
        // The basic and stored value labels, 9 and 10 in the main menu, return here as entries 1
        // and 2 after the same-value entry. In the group menu below they are entries 0 and 1.
        EXPECT_EQ(menus[1].labels,
                  (std::vector<std::string>{
                      kEntry + (c.utf8 ? "同一値入力" : "\x93\xAF\x88\xEA\x92\x6C\x93\xFC\x97\xCD"),
                      main[9], main[10]}));
        EXPECT_EQ(menus[2].labels, (std::vector<std::string>{main[9], main[10]}));
        EXPECT_EQ(menus[3].labels,
                  (std::vector<std::string>{kEntry + "TCB<0 0 0>", kEntry + "TCB<1 0 0>"}));
        expectCleanHost();
    }
}

// Which menu opens where, told by its labels and, for the value and group menus, by the slots
// that "基本値入力" (entry 1 of the value menu, 0 of the group menu) targets.
TEST_F(MenusTest, RegionsByPointerPosition) {
    // The order of the enumerators matters: the value indexes the table of entry counts further
    // down.
    enum class Menu { Main, Value, Group, Tcb };
    struct Case {
        int32_t x, y;
        Menu menu;
        std::vector<int> slots;
    };
    // Rows accept y 49-69, 71-91 and 93-113, with one-pixel gaps at 70 and 92 that open the main
    // menu. Within a row, x 120-135 means the rotation column and 238-253 the scale column, while
    // other x values tested fall to the position column, so (300, 80) targets slot 1. Captions
    // take y 115-135 at x 42-101, 160-219 and 278-317, and the TCB row takes y 141-161.
    std::vector<Case> cases = {
        {125, 55, Menu::Value, {3}},        {10, 55, Menu::Value, {0}},
        {240, 100, Menu::Value, {8}},       {120, 49, Menu::Value, {3}},
        {135, 69, Menu::Value, {3}},        {136, 60, Menu::Value, {0}},
        {119, 60, Menu::Value, {0}},        {238, 71, Menu::Value, {7}},
        {253, 113, Menu::Value, {8}},       {300, 80, Menu::Value, {1}},
        {170, 120, Menu::Group, {3, 4, 5}}, {42, 115, Menu::Group, {0, 1, 2}},
        {101, 135, Menu::Group, {0, 1, 2}}, {278, 130, Menu::Group, {6, 7, 8}},
        {317, 120, Menu::Group, {6, 7, 8}}, {318, 120, Menu::Main, {}},
        {150, 120, Menu::Main, {}},         {41, 125, Menu::Main, {}},
        {10, 141, Menu::Tcb, {}},           {300, 161, Menu::Tcb, {}},
        {10, 48, Menu::Main, {}},           {10, 70, Menu::Main, {}},
        {10, 114, Menu::Main, {}},          {10, 138, Menu::Main, {}},
        {10, 162, Menu::Main, {}},          {-5, -5, Menu::Main, {}},
    };
    // Each side of every band edge: the rows' and the gaps' y edges (position column), the
    // captions' and the TCB row's y edges, the captions' x edges, and the columns' x edges in
    // each row.
    const std::vector<Case> edges = {
        {10, 49, Menu::Value, {0}},         {10, 69, Menu::Value, {0}},
        {10, 71, Menu::Value, {1}},         {10, 91, Menu::Value, {1}},
        {10, 92, Menu::Main, {}},           {10, 93, Menu::Value, {2}},
        {10, 113, Menu::Value, {2}},        {60, 114, Menu::Main, {}},
        {60, 115, Menu::Group, {0, 1, 2}},  {60, 135, Menu::Group, {0, 1, 2}},
        {60, 136, Menu::Main, {}},          {10, 140, Menu::Main, {}},
        {10, 161, Menu::Tcb, {}},           {42, 125, Menu::Group, {0, 1, 2}},
        {101, 125, Menu::Group, {0, 1, 2}}, {102, 125, Menu::Main, {}},
        {159, 125, Menu::Main, {}},         {160, 125, Menu::Group, {3, 4, 5}},
        {219, 125, Menu::Group, {3, 4, 5}}, {220, 125, Menu::Main, {}},
        {277, 125, Menu::Main, {}},         {278, 125, Menu::Group, {6, 7, 8}},
        {317, 125, Menu::Group, {6, 7, 8}}, {318, 125, Menu::Main, {}},
    };
    cases.insert(cases.end(), edges.begin(), edges.end());
    // One y inside each row, so the column edges are tried in the three rows and not just in the
    // first.
    const int32_t rowYs[3] = {60, 80, 100};
    for (int row = 0; row < 3; ++row) {
        for (auto [x, column] : {std::pair{119, 0},
                                 {120, 1},
                                 {135, 1},
                                 {136, 0},
                                 {237, 0},
                                 {238, 2},
                                 {253, 2},
                                 {254, 0}}) {
            // Turns column and row into a slot: x 238 is column 2, and with y 80 (row 1) it gives
            // 3 * 2 + 1 = 7.
            cases.push_back({x, rowYs[row], Menu::Value, {3 * column + row}});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Picks the basic value entry where the menu acts on particular slots, since that entry
        // targets the slots it changes. The main and TCB presses choose nothing, so for them the
        // nine toggles must remain off.
        const int32_t entry = c.menu == Menu::Value ? 1 : (c.menu == Menu::Group ? 0 : -1);
        run({DialogStep::choose("mode", 0), DialogStep::menu(c.x, c.y, entry),
             DialogStep::cancel()});
        // Each run is expected to record just its own press, and the size is checked before the
        // first element is read.
        ASSERT_EQ(panels.menuDeployments().size(), 1u);
        const sim::MenuDeployment& menu = panels.menuDeployments()[0];
        // Indexed by Menu: main, value, group, TCB.
        const int32_t counts[] = {11, 3, 2, 2};
        EXPECT_EQ(menu.count, counts[static_cast<int>(c.menu)]);
        if (c.menu == Menu::Tcb) {
            EXPECT_EQ(menu.labels[0], kEntry + "TCB<0 0 0>");
        }
        // Group and TCB menus both have two entries, so the count can't tell them apart; the first
        // label does.
        if (c.menu == Menu::Group) {
            EXPECT_NE(menu.labels[0], kEntry + "TCB<0 0 0>");
        }
        // Going through the nine slots also catches a press that targets a slot outside the
        // expected ones.
        for (int s = 0; s < 9; ++s) {
            const bool target = std::find(c.slots.begin(), c.slots.end(), s) != c.slots.end();
            EXPECT_EQ(on(shown().toggle('A', s)), target) << s;
        }
    }
}

TEST_F(MenusTest, OnlyTheMenuButtonOpensAMenu) {
    // The position and entry are ones that would target slot 0 with the menu button. With the
    // codes 225 and 0 no menu may open, and the toggle checked below must stay off.
    run({DialogStep::menu(10, 55, 1, 225), DialogStep::menu(10, 55, 1, 0), DialogStep::cancel()});
    EXPECT_TRUE(panels.menuDeployments().empty());
    EXPECT_FALSE(on(shown().toggle('A', 0)));
}

// One scripted session and the check of its final panel. The name appears in the failure trace.
struct EntryCase {
    const char* name;
    Steps steps;  // after choosing mode 0; the menu presses are among them
    std::function<void(const PanelState&)> check;
};

void MenusTest::runEntryCases(const std::vector<EntryCase>& cases) {
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Choosing the mode comes first, so a case that needs another mode can still switch in its
        // own steps.
        Steps steps = {DialogStep::choose("mode", 0)};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        // Cancelling keeps a case from replacing the remembered choices, so later cases in the
        // same test start from the same ones.
        steps.push_back(DialogStep::cancel());
        run(steps);
        // The streamed text is evaluated only if the check fails, so front() isn't called on an
        // empty list.
        EXPECT_TRUE(panels.scriptNotes().empty()) << panels.scriptNotes().front();
        c.check(shown());
        expectCleanHost();
    }
}

// Expects nine values in slot order and doesn't check the length. Rotation values are given in
// degrees, as the fields show them.
void expectValues(const PanelState& p, std::vector<double> values) {
    for (int s = 0; s < 9; ++s)
        EXPECT_DOUBLE_EQ(p.valueField(s)->number, values[static_cast<size_t>(s)]) << s;
}

// Compares whole sets: a slot that isn't listed must be off. Leaving out the second list therefore
// also demands that no slot is reversed.
void expectTargets(const PanelState& p, std::vector<int> targets, std::vector<int> reverses = {}) {
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(on(p.toggle('A', s)),
                  std::find(targets.begin(), targets.end(), s) != targets.end())
            << "A " << s;
        EXPECT_EQ(on(p.toggle('R', s)),
                  std::find(reverses.begin(), reverses.end(), s) != reverses.end())
            << "R " << s;
    }
}

TEST_F(MenusTest, EveryEntryActs) {
    // Remembered choices: frames 4, 9, shift 2, X targeted, Y reversed (and so targeted).
    run({DialogStep::choose("mode", 2), DialogStep::type("Frame", "4"), DialogStep::type("-", "9"),
         DialogStep::type("Shift", "2"), DialogStep::toggle('A', sim::X),
         DialogStep::toggle('R', sim::Y), DialogStep::confirm()});
    // The restore cases below depend on this accepted run; without it there would be no remembered
    // choices to bring back.
    ASSERT_EQ(panels.lastRunResult(), 1);
    // Opens the dialog with no edits to read the values it starts with. The cases compare against
    // these instead of fixed numbers, and the rotation values are already in degrees.
    run({DialogStep::cancel()});
    std::vector<double> stored(9);
    for (int s = 0; s < 9; ++s)
        stored[static_cast<size_t>(s)] = shown().valueField(s)->number;
    // Returns a copy of the starting values with a few slots replaced: with({{7, 1.0}}) keeps
    // eight values and sets slot 7 to 1. The starting values themselves aren't changed.
    auto with = [&](std::vector<std::pair<int, double>> changes) {
        std::vector<double> v = stored;
        for (auto [s, value] : changes)
            v[static_cast<size_t>(s)] = value;
        return v;
    };
    const int32_t main = 300, mainY = 10;  // a press outside every band
    const std::vector<EntryCase> cases = {
        {"restore frames",
         {DialogStep::menu(main, mainY, 0)},
         [](const PanelState& p) {
             // Frames and shift come back, while the toggles stay off. The other half is restored
             // by the next entry.
             EXPECT_EQ(fieldText(p, "Frame"), "4");
             EXPECT_EQ(fieldText(p, "-"), "9");
             EXPECT_EQ(fieldText(p, "Shift"), "2");
             expectTargets(p, {});
         }},
        {"restore toggles",
         {DialogStep::menu(main, mainY, 1)},
         [](const PanelState& p) {
             // The start frame still shows its opening value 0, so this entry leaves the frames
             // alone. Y returns both as a target and as reversed.
             EXPECT_EQ(fieldText(p, "Frame"), "0");
             expectTargets(p, {0, 1}, {1});
         }},
        {"restore both",
         {DialogStep::menu(main, mainY, 2)},
         [](const PanelState& p) {
             EXPECT_EQ(fieldText(p, "-"), "9");
             expectTargets(p, {0, 1}, {1});
         }},
        {"separators do nothing",
         {DialogStep::menu(main, mainY, 3), DialogStep::menu(main, mainY, 6),
          DialogStep::menu(main, mainY, 8)},
         [&](const PanelState& p) {
             // Indices 3, 6 and 8 are the separators. Choosing one must leave values, toggles and
             // frames as they opened.
             expectTargets(p, {});
             expectValues(p, stored);
             EXPECT_EQ(fieldText(p, "Frame"), "0");
         }},
        {"target all, then q clears the position group",
         {DialogStep::menu(main, mainY, 4), DialogStep::pressKey('q')},
         [](const PanelState& p) {
             // The entry must mark the position group as on, so that q turns it off and leaves
             // slots 3-8. With a stale mark q would set the group again and the nine slots would
             // stay targeted.
             expectTargets(p, {3, 4, 5, 6, 7, 8});
         }},
        {"clear all, then q sets the position group again",
         {DialogStep::pressKey('q'), DialogStep::pressKey('W'), DialogStep::menu(main, mainY, 5),
          DialogStep::pressKey('q')},
         [](const PanelState& p) {
             // The reverse situation: q had switched the position group on before the clear. If
             // its mark survived, the second q would switch it off and no target would be left.
             expectTargets(p, {0, 1, 2});
         }},
        {"preview range",
         {DialogStep::menu(main, mainY, 7)},
         [](const PanelState& p) {
             EXPECT_EQ(fieldText(p, "Frame"), "12");
             EXPECT_EQ(fieldText(p, "-"), "60");
         }},
        {"basic values everywhere",
         {DialogStep::menu(main, mainY, 9)},
         [](const PanelState& p) {
             // Basic values are 0 for position and rotation and 1 for scale. From the main menu
             // they add no targets, unlike the same entry in the value and group menus.
             expectValues(p, {0, 0, 0, 0, 0, 0, 1, 1, 1});
             expectTargets(p, {});
         }},
        {"stored values everywhere",
         {DialogStep::value(sim::X, 5.0), DialogStep::value(sim::SZ, 7.0),
          DialogStep::menu(main, mainY, 10)},
         [&](const PanelState& p) {
             // Entering a value targets its slot. The entry puts the values back but leaves those
             // targets on.
             expectValues(p, stored);
             expectTargets(p, {sim::X, sim::SZ});
         }},
        {"same value in the group",
         {DialogStep::value(sim::Y, 2.5), DialogStep::toggle('A', sim::Y),
          DialogStep::menu(10, 75, 0)},
         [&](const PanelState& p) {
             // Entering 2.5 targets Y and the toggle step switches that off again. The press at
             // (10, 75) is on the Y row, so X and Z receive 2.5 and become targets, while the
             // source slot stays untargeted.
             expectValues(p, with({{0, 2.5}, {1, 2.5}, {2, 2.5}}));
             expectTargets(p, {sim::X, sim::Z});
         }},
        {"basic value of one slot",
         {DialogStep::menu(240, 75, 1)},
         [&](const PanelState& p) {
             // The press at (240, 75) is column 2, row 1, hence slot 7. Its value becomes 1 and
             // the slot is targeted although it wasn't edited before.
             expectValues(p, with({{7, 1.0}}));
             expectTargets(p, {sim::SY});
         }},
        {"stored value of one slot",
         {DialogStep::value(sim::X, 5.0), DialogStep::value(sim::Y, 6.0),
          DialogStep::menu(10, 55, 2)},
         [&](const PanelState& p) {
             // Only the pressed slot goes back: X regains its stored value while Y keeps 6. Both
             // stay targeted from being edited.
             expectValues(p, with({{1, 6.0}}));
             expectTargets(p, {sim::X, sim::Y});
         }},
        {"basic values of the rotation group",
         {DialogStep::menu(170, 120, 0)},
         [&](const PanelState& p) {
             expectValues(p, with({{3, 0.0}, {4, 0.0}, {5, 0.0}}));
             expectTargets(p, {3, 4, 5});
         }},
        {"basic values of the scale group",
         {DialogStep::menu(290, 120, 0)},
         [&](const PanelState& p) {
             expectValues(p, with({{6, 1.0}, {7, 1.0}, {8, 1.0}}));
             expectTargets(p, {6, 7, 8});
         }},
        {"stored values of the position group",
         {DialogStep::value(sim::X, 5.0), DialogStep::value(sim::H, 6.0),
          DialogStep::menu(60, 120, 1)},
         [&](const PanelState& p) {
             // H lies outside the group and keeps 6. Y and Z stay untargeted, so restoring stored
             // values adds no targets, in contrast to the basic value entry.
             expectValues(p, with({{3, 6.0}}));
             expectTargets(p, {sim::X, sim::H});
         }},
        {"TCB 0 0 0, then t",
         {DialogStep::menu(10, 150, 0), DialogStep::pressKey('t')},
         [](const PanelState& p) {
             // Index 1 in the curve list is "TCB", so the entry selects the curve as well as the
             // three values. T starts at 0.0 and t raises it to 1.0.
             EXPECT_EQ(p.popup("Curve")->integer, 1);
             EXPECT_EQ(fieldText(p, "T"), "1.0");
             EXPECT_EQ(fieldText(p, "C"), "0.0");
         }},
        {"TCB 1 0 0 in a range mode",
         {DialogStep::chooseLabel("Curve", "TCB"), DialogStep::type("C", "0.5"),
          DialogStep::choose("mode", 7), DialogStep::menu(10, 150, 1)},
         [](const PanelState& p) {
             // The curve is chosen before the mode, because its popup is disabled in this mode.
             // The three fields and the t button must remain usable there, and the typed 0.5 in C
             // must give way to the entry's 0.0.
             EXPECT_EQ(p.popup("Curve")->integer, 1);
             EXPECT_TRUE(p.popup("Curve")->ghosted);
             for (const char* f : {"T", "C", "B"})
                 EXPECT_FALSE(p.edit(f)->ghosted) << f;
             EXPECT_FALSE(p.button("t")->ghosted);
             EXPECT_EQ(fieldText(p, "T"), "1.0");
             EXPECT_EQ(fieldText(p, "C"), "0.0");
             EXPECT_EQ(fieldText(p, "B"), "0.0");
         }},
        {"TCB 1 0 0, then t",
         {DialogStep::menu(10, 150, 1), DialogStep::pressKey('t')},
         [](const PanelState& p) { EXPECT_EQ(fieldText(p, "T"), "0.0"); }},
        {"nothing chosen",
         {DialogStep::menu(10, 55, -1), DialogStep::menu(main, mainY, -1)},
         [&](const PanelState& p) {
             // A menu closed without a choice, whether a value menu or the main one, must change
             // no value and no toggle.
             expectValues(p, stored);
             expectTargets(p, {});
         }},
    };
    runEntryCases(cases);
}

// ---- The group bits kept by the main and TCB entries, and "同一値入力" from every row --------

// The entries that set or clear all toggles, and the TCB entries, keep the group and tension
// bits in step with what they did, so that the next group button or 't' acts as its state
// shows; "同一値入力" fills the two other rows of its own group, from whichever row.
TEST_F(MenusTest, EntriesKeepTheGroupBitsAndFillTheirOwnGroup) {
    const int32_t main = 300, mainY = 10;
    const DialogStep tcbCurve = DialogStep::chooseLabel("Curve", "TCB");
    // "同一値入力" pressed at (x, y) on the row of slot, which holds value and is no target: the
    // group's slots all show value and the two others are targeted.
    auto sameValue = [](const char* name, int slot, std::vector<int> group, int32_t x, int32_t y,
                        double value) {
        // The value step targets the slot and the toggle step clears that, which gives the
        // untargeted source the check relies on. The check captures its data by copy because it
        // runs after this lambda has returned and its parameters are gone.
        return EntryCase{name,
                         {DialogStep::value(slot, value), DialogStep::toggle('A', slot),
                          DialogStep::menu(x, y, 0)},
                         [slot, group, value](const PanelState& p) {
                             // The group without its source slot: for slot 2 in {0, 1, 2} this
                             // gives {0, 1}.
                             std::vector<int> others;
                             for (int s : group) {
                                 EXPECT_DOUBLE_EQ(p.valueField(s)->number, value) << s;
                                 if (s != slot)
                                     others.push_back(s);
                             }
                             expectTargets(p, others);
                         }};
    };
    // The presses of the last three cases map to their slots by 3 * column + row: (10, 100) is 0 +
    // 2 = 2, (125, 55) is 3 + 0 = 3 and (240, 100) is 6 + 2 = 8.
    const std::vector<EntryCase> cases = {
        {"target all keeps the reverse bits",
         {DialogStep::group('R', 0), DialogStep::menu(main, mainY, 4), DialogStep::group('R', 0)},
         [](const PanelState& p) {
             // The first R press reverses the position group and targeting all slots must leave
             // that mark set, so the second R press clears the reversal. With the mark lost, the
             // group would still show as reversed.
             expectTargets(p, {0, 1, 2, 3, 4, 5, 6, 7, 8});
         }},
        {"target all keeps the tension bit",
         {tcbCurve, DialogStep::pressKey('t'), DialogStep::menu(main, mainY, 4),
          DialogStep::pressKey('t')},
         [](const PanelState& p) { EXPECT_EQ(fieldText(p, "T"), "0.0"); }},
        {"clear all clears the reverse bits",
         {DialogStep::group('R', 0), DialogStep::menu(main, mainY, 5), DialogStep::group('R', 0)},
         [](const PanelState& p) {
             // Here the mark has to be cleared with the toggles, so the second R press sets the
             // reversal anew. The group button reverses without targeting, whereas the single R
             // toggle also targets its slot.
             expectTargets(p, {}, {0, 1, 2});
         }},
        {"clear all reaches the scale slots",
         {DialogStep::pressKey('e'), DialogStep::group('R', 2), DialogStep::menu(main, mainY, 5)},
         [](const PanelState& p) { expectTargets(p, {}); }},
        {"TCB 0 0 0 clears the tension bit",
         {tcbCurve, DialogStep::pressKey('t'), DialogStep::menu(10, 150, 0),
          DialogStep::pressKey('t')},
         [](const PanelState& p) { EXPECT_EQ(fieldText(p, "T"), "1.0"); }},
        sameValue("same value from the Z row", sim::Z, {0, 1, 2}, 10, 100, 2.5),
        sameValue("same value from the H row", sim::H, {3, 4, 5}, 125, 55, 30.0),
        sameValue("same value from the scale Z row", sim::SZ, {6, 7, 8}, 240, 100, 3.0),
    };
    runEntryCases(cases);
}

}  // namespace
}  // namespace dialogtest
