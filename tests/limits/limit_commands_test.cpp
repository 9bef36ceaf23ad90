// The three limit commands end to end: the built module loaded from disk, driven through the
// substitute host exactly as Layout drives it. What is checked: the command texts in order,
// and the limits the host ends up holding after carrying those commands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "sim/host.h"
#include "sim/scene.h"
#include "tests/loaded_module_suite.h"

namespace {

// Runs the limit commands of the loaded module against a simulated scene and compares the command
// texts sent and the limits the host holds afterwards. Free helpers build the expected texts and
// compare limits, plain or mirrored; the fixture owns a scene and a host and checks violations and
// text forms after each test. Table tests make a scene and host for each row and so repeat the
// checks they need. Limits are copied before a run, because a command may overwrite them. A
// derived fixture loads a second module build whose allocations can be made to fail.
constexpr double kPi = std::numbers::pi;
// Rotation limits travel as degrees with eight digits and through the angle rounding, so the
// host's radians come back within this of the source's.
constexpr double kRoundTrip = 1e-6;

// Keeps the low 32 bits as eight upper-case digits with leading zeros, so an id of 0x1A becomes
// 0000001A. The cast gives snprintf the unsigned int that %X requires, and the buffer has room for
// the eight digits and the terminator.
std::string hex(ItemId item) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(item & 0xFFFFFFFFu));
    return text;
}

// SelectItem starts a new selection with this one item; AddToSelection below extends it, so a
// restore is one SelectItem followed by additions.
std::string selectItem(ItemId item) {
    return "SelectItem " + hex(item);
}

std::string addToSelection(ItemId item) {
    return "AddToSelection " + hex(item);
}

using Limits = std::array<std::array<sim::AxisLimit, 3>, 3>;

// The nine slots are laid out as three groups of three axes: slot 4, P, is limits[1][1], and slot
// 6, SX, is limits[2][0].
void setLimit(sim::Item& item, int slot, bool enabled, double min, double max) {
    item.limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)] = {enabled, min, max};
}

const sim::AxisLimit& limitOf(const Limits& limits, int slot) {
    return limits[static_cast<size_t>(slot / 3)][static_cast<size_t>(slot % 3)];
}

// `target` holds `source` (the limits before the run) as they are, or mirrored across X = 0.
void expectLimits(const Limits& target, const Limits& source, bool mirrored,
                  const std::string& what) {
    for (int s = 0; s < 9; ++s) {
        const sim::AxisLimit& from = limitOf(source, s);
        const sim::AxisLimit& to = limitOf(target, s);
        // Mirroring negates an interval, which also swaps its ends: X from 0.5 to 1 becomes -1 to
        // -0.5. Y, Z, P and the scale slots are carried over unchanged, and the on/off state is
        // expected to match in both cases.
        const bool flips = mirrored && (s == sim::X || s == sim::H || s == sim::B);
        EXPECT_EQ(to.enabled, from.enabled) << what << " slot " << s;
        EXPECT_NEAR(to.min, flips ? -from.max : from.min, kRoundTrip) << what << " slot " << s;
        EXPECT_NEAR(to.max, flips ? -from.min : from.max, kRoundTrip) << what << " slot " << s;
    }
}

// Every text a limit command sends has one of these forms: fixed codes, hex ids and numbers.
void expectOnlyLimitCommandForms(const sim::Host& host) {
    // Static, so the expression is compiled once for the whole process. regex_match demands that
    // the full text fits, which makes a comma decimal, a lower-case id or a trailing character
    // fail.
    static const std::regex forms(
        "(SelectItem|AddToSelection) [0-9A-F]{8}"
        "|Limit(X|Y|Z|H|P|B|SX|SY|SZ)"
        "|(X|Y|Z|H|P|B|SX|SY|SZ)Limits -?[0-9.]+(e[-+][0-9]+)? -?[0-9.]+(e[-+][0-9]+)?");
    for (const sim::CommandEntry& entry : host.commands()) {
        EXPECT_TRUE(std::regex_match(entry.text, forms)) << entry.text;
        EXPECT_TRUE(entry.accepted) << entry.text;
    }
}

class LimitCommandsTest : public LoadedModuleSuite {
  protected:
    LimitCommandsTest() : host(scene) {}

    // Runs after each test on the fixture's own host. The message calling front() is evaluated
    // just when the expectation fails, so an empty list is not accessed.
    void TearDown() override {
        EXPECT_TRUE(host.violations().empty()) << host.violations().front();
        expectOnlyLimitCommandForms(host);
    }

    int32_t run(const std::string& command) { return module_->run(command, host); }

    // Objects I1 .. In, selected in that order.
    std::vector<ItemId> addSelectedObjects(int n) {
        std::vector<ItemId> ids;
        std::vector<std::string> names;
        for (int i = 1; i <= n; ++i) {
            names.push_back("I" + std::to_string(i));
            ids.push_back(scene.addObject(names.back()).id);
        }
        // The selection order decides which item is source and which is target, so the names are
        // selected in the order of their numbers.
        scene.select(names);
        return ids;
    }

    sim::Item& item(ItemId id) { return *scene.find(id); }

    // The texts that select something, in order.
    std::vector<std::string> selectionCommands() const {
        std::vector<std::string> texts;
        for (const std::string& text : host.commandTexts()) {
            if (text.rfind("SelectItem ", 0) == 0 || text.rfind("AddToSelection ", 0) == 0) {
                texts.push_back(text);
            }
        }
        return texts;
    }

    // The scene is declared before the host because the host is constructed from it and members
    // are initialised in declaration order.
    sim::Scene scene;
    sim::Host host;
};

// "Limits_Copy" from the last selected item on an old host (rotation only) and on a current one
// (all nine slots), and "Limits_Pair" pairing from the end of a selection of four and of
// three. Each row on objects I1 .. In selected in order; limits are compared with the items'
// own before the run.
TEST_F(LimitCommandsTest, CopyAndPairByPlace) {
    using Ids = std::vector<ItemId>;
    using Items = std::vector<sim::Item*>;
    struct Copy {
        size_t to;
        size_t from;
    };
    struct Row {
        const char* label;
        const char* command;
        int32_t build;
        int items;
        std::function<void(const Items&)> setLimits;
        // Every text sent; a row without it compares only the texts that select.
        std::function<std::vector<std::string>(const Ids&)> texts;
        std::function<std::vector<std::string>(const Ids&)> selections;
        std::vector<Copy> copies;  // mirrored by "Limits_Pair"
        bool rotationOnly;         // the copies carry H, P and B; the rest of `to` stays
        std::vector<size_t> selectedAfter;
    };
    // Limits of I1 .. In for the pair rows: distinct per item and slot, some off.
    const auto pairLimits = [](const Items& items) {
        for (size_t k = 0; k < items.size(); ++k) {
            // I1 gets X off at 0.1 to 0.2 and P on at -0.01 to 0.3; I2 gets X on at 0.2 to 0.4 and
            // P off, so a copy from the wrong item shows up in the numbers and in the states.
            const int i = static_cast<int>(k) + 1;
            setLimit(*items[k], sim::X, i % 2 == 0, 0.1 * i, 0.2 * i);
            setLimit(*items[k], sim::H, true, -0.05 * i, 0.1 * i);
            setLimit(*items[k], sim::P, i % 2 != 0, -0.01 * i, 0.3 * i);
            setLimit(*items[k], sim::SY, true, 0.5 * i, 1.0 * i);
        }
    };
    const Row rows[] = {
        {"copy on build 1446",
         "Limits_Copy",
         1446,
         3,
         [](const Items& items) {
             sim::Item& source = *items[2];
             setLimit(source, sim::X, true, -1.0, 2.0);  // not sent below build 1447
             setLimit(source, sim::H, true, -kPi / 3, kPi / 3);
             // A right angle is sent as 90.000008 rather than 90, the effect of the angle
             // rounding; the excess of 0.000008 degrees is about 1.4e-7 radians, well inside
             // kRoundTrip.
             setLimit(source, sim::P, false, 0.0, kPi / 2);
             setLimit(source, sim::SX, true, 0.5, 2.0);
             setLimit(*items[0], sim::P, true, 0.1, 0.2);
             for (int s : {sim::H, sim::P, sim::B}) {
                 setLimit(*items[1], s, true, -0.1, 0.1);
             }
         },
         [](const Ids& ids) {
             // A range is sent while its limit is switched on, and LimitH, LimitP and LimitB are
             // toggles. A slot that is off in the target is toggled on first; one that is off in
             // the source is toggled off afterwards. For I1, H needs one toggle before, P is on
             // already and needs one after, and B is off on both sides and needs both.
             return std::vector<std::string>{
                 selectItem(ids[0]),
                 "LimitH",
                 "HLimits -60 60",
                 "PLimits 0 90.000008",
                 "LimitP",
                 "LimitB",
                 "BLimits 0 0",
                 "LimitB",
                 selectItem(ids[1]),
                 "HLimits -60 60",
                 "PLimits 0 90.000008",
                 "LimitP",
                 "BLimits 0 0",
                 "LimitB",
                 selectItem(ids[2]),
                 addToSelection(ids[1]),
                 addToSelection(ids[0]),
             };
         },
         [](const Ids& ids) {
             return std::vector<std::string>{selectItem(ids[0]), selectItem(ids[1]),
                                             selectItem(ids[2]), addToSelection(ids[1]),
                                             addToSelection(ids[0])};
         },
         {{0, 2}, {1, 2}},
         true,
         {2, 1, 0}},
        {"copy on build 1447: every slot, ending with the source's on/off state",
         "Limits_Copy",
         1447,
         2,
         [](const Items& items) {
             sim::Item& source = *items[1];
             setLimit(source, sim::X, true, -1.0, 2.0);
             setLimit(source, sim::Y, false, 0.0, 0.0);
             setLimit(source, sim::Z, false, 0.25, 0.5);
             setLimit(source, sim::H, true, -kPi / 3, kPi / 3);
             setLimit(source, sim::P, false, 0.0, kPi / 2);
             setLimit(source, sim::B, true, -1.0, 1.0);
             setLimit(source, sim::SX, true, 0.5, 2.0);
             setLimit(source, sim::SY, false, 1.0, 1.0);
             setLimit(source, sim::SZ, true, 0.5, 1.5);
             // On in the target and the source: no toggle. On in the target only: one after.
             setLimit(*items[0], sim::X, true, 5.0, 6.0);
             setLimit(*items[0], sim::Y, true, 5.0, 6.0);
         },
         [](const Ids& ids) {
             // X sends one text, since it is on in both items; Z, off in both, sends three. Slots
             // follow the order X to SZ, and a toggle that is missing or extra would leave a slot
             // in the wrong state without changing its numbers.
             return std::vector<std::string>{
                 selectItem(ids[0]),
                 "XLimits -1 2",
                 "YLimits 0 0",
                 "LimitY",
                 "LimitZ",
                 "ZLimits 0.25 0.5",
                 "LimitZ",
                 "LimitH",
                 "HLimits -60 60",
                 "LimitP",
                 "PLimits 0 90.000008",
                 "LimitP",
                 "LimitB",
                 "BLimits -57.295784 57.295784",
                 "LimitSX",
                 "SXLimits 0.5 2",
                 "LimitSY",
                 "SYLimits 1 1",
                 "LimitSY",
                 "LimitSZ",
                 "SZLimits 0.5 1.5",
                 selectItem(ids[1]),
                 addToSelection(ids[0]),
             };
         },
         [](const Ids& ids) {
             return std::vector<std::string>{selectItem(ids[0]), selectItem(ids[1]),
                                             addToSelection(ids[0])};
         },
         {{0, 1}},
         false,
         {1, 0}},
        {"pair, four selected: I4 onto I3, I2 onto I1",
         "Limits_Pair",
         2018,
         4,
         pairLimits,
         nullptr,
         [](const Ids& ids) {
             // Pairs are formed from the end of the selection, so the last item is a source and
             // the one before it the target. Only targets are selected for writing: I3, then I1.
             // The rest rebuilds the selection from I4 down to I1.
             return std::vector<std::string>{selectItem(ids[2]),     selectItem(ids[0]),
                                             selectItem(ids[3]),     addToSelection(ids[2]),
                                             addToSelection(ids[1]), addToSelection(ids[0])};
         },
         {{2, 3}, {0, 1}},
         false,
         {3, 2, 1, 0}},
        {"pair, three selected: I3 onto I2, I1 left out",
         "Limits_Pair",
         2018,
         3,
         pairLimits,
         nullptr,
         [](const Ids& ids) {
             // With an odd count the first item has no partner: I1 receives nothing, yet it is
             // still added back when the selection is rebuilt.
             return std::vector<std::string>{selectItem(ids[1]), selectItem(ids[2]),
                                             addToSelection(ids[1]), addToSelection(ids[0])};
         },
         {{1, 2}},
         false,
         {2, 1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        sim::Scene local;
        sim::Host localHost(local);
        local.build = row.build;
        Ids ids;
        Items items;
        std::vector<std::string> names;
        for (int i = 1; i <= row.items; ++i) {
            names.push_back("I" + std::to_string(i));
            // The address is kept while further objects are added, so this relies on the scene not
            // moving its items as it grows.
            sim::Item& added = local.addObject(names.back());
            ids.push_back(added.id);
            items.push_back(&added);
        }
        local.select(names);
        row.setLimits(items);
        // Copies, not references: the comparisons below need the limits as they were, after the
        // run has overwritten some of them.
        std::vector<Limits> before;
        for (const sim::Item* item : items) {
            before.push_back(item->limits);
        }

        EXPECT_EQ(module_->run(row.command, localHost), 0);
        if (row.texts) {
            EXPECT_EQ(localHost.commandTexts(), row.texts(ids));
        }
        std::vector<std::string> selections;
        for (const std::string& text : localHost.commandTexts()) {
            if (text.rfind("SelectItem ", 0) == 0 || text.rfind("AddToSelection ", 0) == 0) {
                selections.push_back(text);
            }
        }
        EXPECT_EQ(selections, row.selections(ids));

        // Marks the targets, so that the last loop can demand untouched limits from the other
        // items, sources included.
        std::vector<bool> written(items.size(), false);
        for (const Copy& copy : row.copies) {
            written[copy.to] = true;
            const Limits& got = local.find(ids[copy.to])->limits;
            const std::string what = names[copy.to] + " from " + names[copy.from];
            if (!row.rotationOnly) {
                expectLimits(got, before[copy.from], std::string(row.command) == "Limits_Pair",
                             what);
                // A current host gets the nine slots, so expectLimits covers the target completely
                // and the rotation checks below do not apply.
                continue;
            }
            for (int s : {sim::H, sim::P, sim::B}) {
                EXPECT_EQ(limitOf(got, s).enabled, limitOf(before[copy.from], s).enabled) << what;
                EXPECT_NEAR(limitOf(got, s).min, limitOf(before[copy.from], s).min, kRoundTrip)
                    << what;
                EXPECT_NEAR(limitOf(got, s).max, limitOf(before[copy.from], s).max, kRoundTrip)
                    << what;
            }
            // Position and scale limits stay as they were on an old host.
            EXPECT_EQ(got[sim::Position], before[copy.to][sim::Position]) << what;
            EXPECT_EQ(got[sim::Scale], before[copy.to][sim::Scale]) << what;
        }
        for (size_t k = 0; k < items.size(); ++k) {
            if (!written[k]) {
                EXPECT_EQ(local.find(ids[k])->limits, before[k]) << names[k] << " unchanged";
            }
        }
        std::vector<ItemId> selectedAfter;
        for (size_t k : row.selectedAfter) {
            selectedAfter.push_back(ids[k]);
        }
        // Order counts in this comparison. Rebuilding starts with the last item, so a selection
        // I1, I2, I3 ends up as I3, I2, I1.
        EXPECT_EQ(local.selection, selectedAfter);
        EXPECT_TRUE(localHost.violations().empty());
        expectOnlyLimitCommandForms(localHost);
    }
}

// Spells out the complete text sequence for one mirrored pair. X from 0 to 1 becomes -1 to -0 and
// B from 0 to 90 degrees becomes -90 to -0, while H from -60 to 60 is its own mirror image and
// reads the same. Z and SZ were not set; they are off and 0 to 0, so they take a toggle on both
// sides.
TEST_F(LimitCommandsTest, PairSendsMirroredLimits) {
    scene.build = 2018;
    const std::vector<ItemId> ids = addSelectedObjects(2);
    sim::Item& source = item(ids[1]);
    setLimit(source, sim::X, true, 0.0, 1.0);
    setLimit(source, sim::Y, false, -2.0, 3.0);
    setLimit(source, sim::H, true, -kPi / 3, kPi / 3);
    setLimit(source, sim::P, true, 0.0, kPi / 2);
    setLimit(source, sim::B, false, 0.0, kPi / 2);
    setLimit(source, sim::SX, true, 0.5, 2.0);
    setLimit(source, sim::SY, false, 1.0, 1.0);
    const Limits sourceBefore = source.limits;

    EXPECT_EQ(run("Limits_Pair"), 0);
    const std::vector<std::string> expected = {
        selectItem(ids[0]),
        "LimitX",
        "XLimits -1 -0",
        "LimitY",
        "YLimits -2 3",
        "LimitY",
        "LimitZ",
        "ZLimits 0 0",
        "LimitZ",
        "LimitH",
        "HLimits -60 60",
        "LimitP",
        "PLimits 0 90.000008",
        "LimitB",
        "BLimits -90.000008 -0",
        "LimitB",
        "LimitSX",
        "SXLimits 0.5 2",
        "LimitSY",
        "SYLimits 1 1",
        "LimitSY",
        "LimitSZ",
        "SZLimits 0 0",
        "LimitSZ",
        selectItem(ids[1]),
        addToSelection(ids[0]),
    };
    EXPECT_EQ(host.commandTexts(), expected);
    expectLimits(item(ids[0]).limits, sourceBefore, true, "partner");
    // A zero limit negated is -0, and the host holds it so.
    EXPECT_TRUE(std::signbit(limitOf(item(ids[0]).limits, sim::X).max));
    EXPECT_EQ(source.limits, sourceBefore);
}

TEST_F(LimitCommandsTest, PairFindGivesEachPartnerTheMirroredLimits) {
    sim::Item& armL = scene.addObject("Arm_L");
    sim::Item& armR = scene.addObject("Arm_R");
    sim::Item& legL = scene.addObject("Leg_L");
    // The number suffix of a duplicate is ignored when looking for the partner, so this item finds
    // Neck_R. Leg_L has no counterpart in the scene and is passed over.
    sim::Item& neckL = scene.addObject("Neck_L (2)");
    sim::Item& neckR = scene.addObject("Neck_R");
    setLimit(armL, sim::X, true, 0.5, 1.0);
    setLimit(armL, sim::H, true, -0.2, 0.7);
    setLimit(armL, sim::B, false, 0.1, 0.4);
    setLimit(armR, sim::X, true, -3.0, -2.0);
    setLimit(armR, sim::H, false, 0.1, 0.3);
    setLimit(armR, sim::P, true, -0.6, 0.2);
    setLimit(neckL, sim::SZ, true, 0.5, 1.5);
    setLimit(neckL, sim::B, true, -0.3, 0.0);
    const Limits armLBefore = armL.limits;
    const Limits armRBefore = armR.limits;
    const Limits legLBefore = legL.limits;
    const Limits neckLBefore = neckL.limits;
    scene.select({"Arm_L", "Arm_R", "Leg_L", "Neck_L (2)"});

    EXPECT_EQ(run("Limits_PairFind"), 0);
    // Both arms were read before either was written, so they exchange their limits.
    expectLimits(armR.limits, armLBefore, true, "Arm_R");
    expectLimits(armL.limits, armRBefore, true, "Arm_L");
    expectLimits(neckR.limits, neckLBefore, true, "Neck_R");
    EXPECT_EQ(legL.limits, legLBefore);
    EXPECT_EQ(neckL.limits, neckLBefore);
    // The first three texts select the partners to write, in the order of their sources; the
    // remaining four rebuild the selection from its last item. Neck_R was written but not selected
    // before the run, so it is not among them.
    EXPECT_EQ(
        selectionCommands(),
        (std::vector<std::string>{selectItem(armR.id), selectItem(armL.id), selectItem(neckR.id),
                                  selectItem(neckL.id), addToSelection(legL.id),
                                  addToSelection(armR.id), addToSelection(armL.id)}));
    EXPECT_EQ(scene.selection, (std::vector<ItemId>{neckL.id, legL.id, armR.id, armL.id}));
}

// Arm-R does not count as the partner of Arm_L, because the separator differs, and Tail has no
// side letter. Even with nothing to write, the selection is rebuilt, which is why two texts are
// expected and not none.
TEST_F(LimitCommandsTest, PairFindWithoutAnyPartnerOnlyRestoresTheSelection) {
    scene.addObject("Arm_L");
    scene.addObject("Arm-R");
    scene.addObject("Tail");
    scene.select({"Arm_L", "Tail"});
    EXPECT_EQ(run("Limits_PairFind"), 0);
    EXPECT_EQ(host.commandTexts(),
              (std::vector<std::string>{selectItem(scene.byName("Tail").id),
                                        addToSelection(scene.byName("Arm_L").id)}));
}

// The names contain a quotation mark and a word that would read as a command, so a name copied
// into a text would be noticed. Items are addressed by hex id alone.
TEST_F(LimitCommandsTest, ItemNamesNeverReachTheCommandTexts) {
    sim::Item& left = scene.addObject("x\"; Quit_L");
    sim::Item& right = scene.addObject("x\"; Quit_R");
    scene.addObject("Arm_L\"; Quit");
    setLimit(left, sim::H, true, -0.5, 0.5);
    setLimit(right, sim::X, true, 1.0, 2.0);
    scene.select({"x\"; Quit_L", "Arm_L\"; Quit", "x\"; Quit_R"});
    // The logs are not cleared between the commands, so the checks below see the texts of the
    // three runs together, and the first text belongs to Limits_PairFind.
    for (const char* command : {"Limits_PairFind", "Limits_Copy", "Limits_Pair"}) {
        EXPECT_EQ(run(command), 0) << command;
    }
    for (const std::string& text : host.commandTexts()) {
        EXPECT_EQ(text.find("Quit"), std::string::npos) << text;
        EXPECT_EQ(text.find('"'), std::string::npos) << text;
    }
    // The injected names still pair up by their side letters.
    const std::vector<std::string> texts = host.commandTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), selectItem(right.id));
}

TEST_F(LimitCommandsTest, NumbersIgnoreTheProcessLocale) {
    // Called with nullptr, setlocale reports the current locale without changing it. The string it
    // returns may be overwritten by the next call, hence the copy.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    bool commaLocale = false;
    // Locale names differ between systems. One is accepted only if it can be set and really has a
    // comma as its decimal point.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "German"}) {
        if (std::setlocale(LC_ALL, name) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            commaLocale = true;
            break;
        }
    }
    if (!commaLocale) {
        // A name tried in the loop may have been set although its decimal point was no comma, so
        // the old locale is put back before skipping.
        std::setlocale(LC_ALL, saved.c_str());
        GTEST_SKIP() << "no comma-decimal locale available";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.8g", 0.5);
    EXPECT_STREQ(probe, "0,5");  // the process really formats with a comma now

    const std::vector<ItemId> ids = addSelectedObjects(2);
    setLimit(item(ids[1]), sim::SX, true, 0.5, 2.5);
    setLimit(item(ids[1]), sim::X, true, 0.25, 0.5);
    EXPECT_EQ(run("Limits_Copy"), 0);
    // Limits_Copy has rebuilt the selection as I2, I1, so this run mirrors I1 onto I2. I1 holds
    // the copied X range of 0.25 to 0.5 by then, which gives the -0.5 to -0.25 expected below.
    EXPECT_EQ(run("Limits_Pair"), 0);
    // The locale applies to the whole process, so it is restored before the checks and before
    // other tests run.
    std::setlocale(LC_ALL, saved.c_str());

    const std::vector<std::string> texts = host.commandTexts();
    auto sent = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(sent("SXLimits 0.5 2.5"));
    EXPECT_TRUE(sent("XLimits 0.25 0.5"));
    EXPECT_TRUE(sent("XLimits -0.5 -0.25"));
}

struct QuietCase {
    const char* command;
    const char* missingService;  // null: all present
    int selected;
    int32_t expectedResult;
};

TEST_F(LimitCommandsTest, SendsNothingWhenThereIsNothingToDo) {
    // Result 2 stands for a required service the host does not offer, 0 for a run with nothing to
    // do. Limits_PairFind has no row with one selected item, because a single item is enough for
    // it.
    const QuietCase cases[] = {
        {"Limits_Copy", FENNRAKE_SERVICE_INTERFACE, 3, 2},
        {"Limits_Copy", FENNRAKE_SERVICE_ITEMS, 3, 2},
        {"Limits_Copy", nullptr, 0, 0},
        {"Limits_Copy", nullptr, 1, 0},
        {"Limits_Pair", FENNRAKE_SERVICE_INTERFACE, 3, 2},
        {"Limits_Pair", FENNRAKE_SERVICE_ITEMS, 3, 2},
        {"Limits_Pair", nullptr, 0, 0},
        {"Limits_Pair", nullptr, 1, 0},
        {"Limits_PairFind", FENNRAKE_SERVICE_INTERFACE, 3, 2},
        {"Limits_PairFind", FENNRAKE_SERVICE_ITEMS, 3, 2},
        {"Limits_PairFind", FENNRAKE_SERVICE_OBJECTS, 3, 2},
        {"Limits_PairFind", nullptr, 0, 0},
    };
    for (const QuietCase& c : cases) {
        sim::Scene local;
        sim::Host localHost(local);
        std::vector<std::string> names;
        for (const char* name : {"Arm_L", "Arm_R", "Leg_L"}) {
            sim::Item& added = local.addObject(name);
            setLimit(added, sim::H, true, -0.5, 0.5);
        }
        const std::vector<std::string> all = {"Arm_L", "Arm_R", "Leg_L"};
        local.select(std::vector<std::string>(all.begin(), all.begin() + c.selected));
        if (c.missingService != nullptr) {
            localHost.setMissing(c.missingService);
        }
        const auto limitsBefore = local.byName("Arm_R").limits;
        EXPECT_EQ(module_->run(c.command, localHost), c.expectedResult)
            << c.command << " " << (c.missingService ? c.missingService : "") << " " << c.selected;
        // Not even the selection is rebuilt in these cases, unlike a Limits_PairFind run that has
        // a selection but finds no partner.
        EXPECT_TRUE(localHost.commandTexts().empty())
            << c.command << " " << (c.missingService ? c.missingService : "") << " " << c.selected;
        EXPECT_EQ(local.byName("Arm_R").limits, limitsBefore);
        EXPECT_TRUE(localHost.violations().empty());
    }
}

TEST_F(LimitCommandsTest, OneSelectedItemIsEnoughForPairFind) {
    sim::Item& left = scene.addObject("Arm_L");
    sim::Item& right = scene.addObject("Arm_R");
    setLimit(left, sim::P, true, -0.25, 0.75);
    const Limits leftBefore = left.limits;
    scene.select({"Arm_L"});
    EXPECT_EQ(run("Limits_PairFind"), 0);
    expectLimits(right.limits, leftBefore, true, "Arm_R");
    EXPECT_EQ(selectionCommands(),
              (std::vector<std::string>{selectItem(right.id), selectItem(left.id)}));
    // The object service is not needed by the other two commands.
    host.clearLogs();
    host.setMissing(FENNRAKE_SERVICE_OBJECTS);
    scene.select({"Arm_L", "Arm_R"});
    EXPECT_EQ(run("Limits_Copy"), 0);
    EXPECT_FALSE(host.commandTexts().empty());
}

// The fault-injection build of the module: every working list can be made to fail.
class LimitCommandsMemoryTest : public LimitCommandsTest {
  protected:
    using SetFailure = void (*)(int64_t, int32_t);
    using Count = int64_t (*)();

    // Loads the module once for the suite, as the tests share it through a static pointer;
    // TearDownTestSuite releases it after the last test.
    static void SetUpTestSuite() {
        std::string error;
        faults_ = sim::Module::load(sim::faultModulePath(), &error);
        ASSERT_NE(faults_, nullptr) << error;
    }
    static void TearDownTestSuite() { faults_.reset(); }

    void SetUp() override {
        ASSERT_NE(faults_, nullptr);
        // The compiler cannot check these casts against the module, so SetFailure and Count must
        // match the signatures of the exported functions exactly.
        setFailure_ = reinterpret_cast<SetFailure>(faults_->symbol("fennrakeSetAllocationFailure"));
        count_ = reinterpret_cast<Count>(faults_->symbol("fennrakeAllocationCount"));
        ASSERT_NE(setFailure_, nullptr);
        ASSERT_NE(count_, nullptr);
        sim::Item& left = scene.addObject("Arm_L");
        sim::Item& right = scene.addObject("Arm_R");
        setLimit(left, sim::H, true, -0.5, 0.25);
        setLimit(right, sim::X, true, 1.0, 2.0);
        scene.select({"Arm_L", "Arm_R"});
        before_ = {left.limits, right.limits};
    }

    void TearDown() override {
        setFailure_(0, 0);
        LimitCommandsTest::TearDown();
    }

    // Runs the command with only the k-th allocation failing (0: none); returns the count.
    int64_t runFailing(const char* command, int64_t k) {
        host.clearLogs();
        setFailure_(k, 0);
        // The command reports 0 even when an allocation fails; the failure shows just in what is
        // sent to the host.
        EXPECT_EQ(faults_->run(command, host), 0) << command << " failing " << k;
        const int64_t made = count_();
        setFailure_(0, 0);
        return made;
    }

    bool unchanged() {
        return scene.byName("Arm_L").limits == before_[0] &&
               scene.byName("Arm_R").limits == before_[1];
    }

    std::vector<std::string> restoreOnly() {
        return {selectItem(scene.byName("Arm_R").id), addToSelection(scene.byName("Arm_L").id)};
    }

    static std::unique_ptr<sim::Module> faults_;
    SetFailure setFailure_ = nullptr;
    Count count_ = nullptr;
    std::vector<Limits> before_;
};

std::unique_ptr<sim::Module> LimitCommandsMemoryTest::faults_;

// The first allocation is the copy of the selection. Without it the command has neither items to
// work on nor an order to restore, so it must leave the host's selection alone.
TEST_F(LimitCommandsMemoryTest, NoSelectionCopyMeansNothingSent) {
    for (const char* command : {"Limits_Copy", "Limits_Pair", "Limits_PairFind"}) {
        runFailing(command, 1);
        EXPECT_TRUE(host.commandTexts().empty()) << command;
        EXPECT_TRUE(unchanged()) << command;
    }
}

TEST_F(LimitCommandsMemoryTest, LaterFailuresOnlyRestoreTheSelection) {
    for (const char* command : {"Limits_Pair", "Limits_PairFind"}) {
        // A run without a failure counts the allocations and so sets the upper end of the loop. It
        // also writes limits and reverses the selection, which is why the loop restores both
        // before each run.
        const int64_t allocations = runFailing(command, 0);
        // With fewer than two allocations the loop would have no pass and the test would check
        // nothing.
        ASSERT_GE(allocations, 2) << command;
        // Any later allocation failing (the partner lookup's names, the limit records) leaves
        // every item's limits alone and the selection as it was.
        for (int64_t k = 2; k <= allocations; ++k) {
            scene.select({"Arm_L", "Arm_R"});
            scene.byName("Arm_L").limits = before_[0];
            scene.byName("Arm_R").limits = before_[1];
            runFailing(command, k);
            EXPECT_EQ(host.commandTexts(), restoreOnly()) << command << " failing " << k;
            EXPECT_TRUE(unchanged()) << command << " failing " << k;
        }
    }
}

}  // namespace

// ---- Old hosts, numbers that need an exponent, and partners shared by two sources ----------

// Below build 1447 the mirrored commands carry H, P and B only: H and B negated and swapped,
// P as it is; the position and scale limits of the partner stay as they were.
TEST_F(LimitCommandsTest, PairCommandsOnAnOldHostSendMirroredRotationOnly) {
    scene.build = 1446;
    sim::Item& left = scene.addObject("Arm_L");
    sim::Item& right = scene.addObject("Arm_R");
    setLimit(left, sim::X, true, 0.0, 1.0);
    setLimit(left, sim::H, true, -kPi / 3, 0.0);
    setLimit(left, sim::P, false, 0.0, kPi / 2);
    setLimit(left, sim::B, true, 0.0, kPi / 2);
    setLimit(left, sim::SY, true, 0.5, 2.0);
    const Limits rightBefore = right.limits;
    for (const char* command : {"Limits_Pair", "Limits_PairFind"}) {
        // The first command has already written the partner. Without this reset H would be on for
        // the second command, and the LimitH toggle in the expected list would not be sent.
        right.limits = rightBefore;
        // "Limits_Pair" gives the item selected second to the one selected first.
        scene.select(std::string(command) == "Limits_Pair"
                         ? std::vector<std::string>{"Arm_R", "Arm_L"}
                         : std::vector<std::string>{"Arm_L"});
        host.clearLogs();
        EXPECT_EQ(run(command), 0) << command;
        // H from -60 to 0 becomes -0 to 60 and B from 0 to 90 becomes -90 to -0. P is off in the
        // source and in the partner, so it is toggled on for the range and off again.
        std::vector<std::string> expected = {
            selectItem(right.id),  "LimitH", "HLimits -0 60", "LimitP",
            "PLimits 0 90.000008", "LimitP", "LimitB",        "BLimits -90.000008 -0",
            selectItem(left.id),
        };
        if (std::string(command) == "Limits_Pair") {
            expected.push_back(addToSelection(right.id));
        }
        EXPECT_EQ(host.commandTexts(), expected) << command;
        EXPECT_EQ(right.limits[sim::Position], rightBefore[sim::Position]) << command;
        EXPECT_EQ(right.limits[sim::Scale], rightBefore[sim::Scale]) << command;
        EXPECT_TRUE(limitOf(right.limits, sim::H).enabled) << command;
        EXPECT_NEAR(limitOf(right.limits, sim::H).max, kPi / 3, kRoundTrip) << command;
    }
}

// A limit that %.8g writes with an exponent reaches the host in that form and is read back as
// the same number.
TEST_F(LimitCommandsTest, LimitsThatNeedAnExponentAreSentWithIt) {
    const std::vector<ItemId> ids = addSelectedObjects(2);
    sim::Item& source = item(ids[1]);
    setLimit(source, sim::X, true, -1e-9, 2.5e20);
    setLimit(source, sim::SX, true, 1e-5, 3.0);
    EXPECT_EQ(run("Limits_Copy"), 0);
    const std::vector<std::string> copied = host.commandTexts();
    EXPECT_NE(std::find(copied.begin(), copied.end(), "XLimits -1e-09 2.5e+20"), copied.end());
    EXPECT_NE(std::find(copied.begin(), copied.end(), "SXLimits 1e-05 3"), copied.end());
    // X is not an angle, so no angle rounding is involved: the short text -1e-09 reads back as the
    // nearest double, the same one the literal gives.
    EXPECT_EQ(limitOf(item(ids[0]).limits, sim::X).min, -1e-9);
    EXPECT_EQ(limitOf(item(ids[0]).limits, sim::X).max, 2.5e20);
    EXPECT_EQ(limitOf(item(ids[0]).limits, sim::SX).min, 1e-5);

    host.clearLogs();
    scene.select({"I1", "I2"});  // the restore left I2 first
    EXPECT_EQ(run("Limits_Pair"), 0);
    const std::vector<std::string> mirrored = host.commandTexts();
    EXPECT_NE(std::find(mirrored.begin(), mirrored.end(), "XLimits -2.5e+20 1e-09"),
              mirrored.end());
    EXPECT_EQ(limitOf(item(ids[0]).limits, sim::X).min, -2.5e20);
    EXPECT_EQ(limitOf(item(ids[0]).limits, sim::X).max, 1e-9);
}

// Two selected items with one partner ("Arm_L" and its duplicate "Arm_L (2)" both find
// "Arm_R"): both are read first, then written in selection order, so the second one's limits
// are what the partner keeps.
TEST_F(LimitCommandsTest, TwoSourcesWithOnePartnerLeaveTheSecondOnesLimits) {
    sim::Item& first = scene.addObject("Arm_L");
    sim::Item& second = scene.addObject("Arm_L (2)");
    sim::Item& partner = scene.addObject("Arm_R");
    setLimit(first, sim::X, true, 0.25, 0.5);
    setLimit(first, sim::P, false, -0.5, 0.5);
    // The sources differ in state as well as in numbers: the partner must end with X off at -3 to
    // -1 and P on at 0.125 to 0.75.
    setLimit(second, sim::X, false, 1.0, 3.0);
    setLimit(second, sim::P, true, 0.125, 0.75);
    const Limits secondBefore = second.limits;
    scene.select({"Arm_L", "Arm_L (2)"});
    EXPECT_EQ(run("Limits_PairFind"), 0);
    expectLimits(partner.limits, secondBefore, true, "Arm_R");
    // Arm_R is selected twice, since it is written once for each source; the second write replaces
    // the values and states of the first.
    EXPECT_EQ(selectionCommands(),
              (std::vector<std::string>{selectItem(partner.id), selectItem(partner.id),
                                        selectItem(second.id), addToSelection(first.id)}));
}
