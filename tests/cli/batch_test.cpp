// `batch` applies the steps of a run file to one scene and writes it once, stopping at the
// first step that does not do its work; `check` validates a scene; `diff` reports what
// differs between two scenes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/program.h"

namespace {

using namespace cli_test;

class Batch : public FennrakeHost {
  protected:
    void SetUp() override {
        FennrakeHost::SetUp();
        fs::create_directory(folder_ / "scripts");
        writeFile(folder_ / "scripts/set.txt",
                  "choose mode 1\ntype Frame 20\nset A H on\nvalue H 45\nconfirm\n");
        writeFile(folder_ / "scripts/cancel.txt", "choose mode 1\ncancel\n");
    }
    Result batch(const std::string& steps, const std::vector<std::string>& more = {}) {
        writeFile(folder_ / "steps.txt", steps);
        std::vector<std::string> arguments = {"batch",   module_,     "--scene", rig_,
                                              "--steps", "steps.txt", "--out",   "out.json"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return run(arguments);
    }
};

TEST_F(Batch, AppliesEveryStepToOneSceneAndWritesItOnce) {
    const Result result = batch(
        "# Reset the hands, then key Arm_L's heading\n"
        "Reset_Position --select Hand_L --select Hand_R --frame 15\n"
        "\n"
        "\"Reset_Rotate(HB)\" --select Arm_R --frame=10   # a comment\n"
        "Tallimorph --select Arm_L --dialog scripts/set.txt\n");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(count(result.out, "=== Step "), 3u);
    EXPECT_NE(result.out.find("=== Step 3 (steps.txt: line 5) ==="), std::string::npos);
    EXPECT_NE(result.out.find("Written: out.json"), std::string::npos);
    // The written scene holds the work of all three steps.
    const Result diff = run({"diff", rig_, "out.json", "--report", "json"});
    ASSERT_EQ(diff.status, 1) << diff.err;
    const nlohmann::json changes = nlohmann::json::parse(diff.out)["changes"];
    std::vector<std::string> touched;
    for (const auto& key : changes["keys"]) {
        touched.push_back(key["item"].get<std::string>() + " " + key["channel"].get<std::string>());
    }
    for (const char* expected : {"Hand_L X", "Hand_R Z", "Arm_R H", "Arm_R B", "Arm_L H"}) {
        EXPECT_NE(std::find(touched.begin(), touched.end(), expected), touched.end()) << expected;
    }
}

// The run file README's batch section shows, run as it stands there (from the repository root).
TEST_F(Batch, TheReadmeRunFileRuns) {
    const std::string readme = readFile(kSource + "/README.md");
    const size_t start = readme.find("    # steps.txt\n");
    ASSERT_NE(start, std::string::npos);
    std::string steps;
    for (size_t at = start; at < readme.size() && readme.compare(at, 4, "    ") == 0;) {
        const size_t end = readme.find('\n', at);
        steps += readme.substr(at + 4, end - at - 4) + "\n";
        at = end + 1;
    }
    fs::create_directory_symlink(kSource + "/examples", folder_ / "examples");
    const Result result = batch(steps, {"--quiet"});
    EXPECT_EQ(result.status, 0) << steps << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::exists(folder_ / "out.json"));
}

struct FailingBatch {
    const char* name;
    const char* steps;
    int status;
    const char* err;  // the closing line of standard error
    bool report;      // a report of the steps that ran is printed
};

const FailingBatch kFailingBatches[] = {
    {"a step whose dialog is cancelled",
     "Reset_Position --select Hand_L\nTallimorph --select Arm_L --dialog scripts/cancel.txt\n"
     "Reset_Position --select Hand_R\n",
     4,
     "fennrake-host: steps.txt: line 2: Tallimorph: the dialog was cancelled; nothing was "
     "written\n",
     true},
    // The steps before it ran and are reported as they ran; the failing one is not.
    {"a step whose script cannot be carried out",
     "Reset_Position --select Hand_L\nTallimorph --select Arm_L --dialog scripts/bad.txt\n", 2,
     "fennrake-host: steps.txt: line 2: scripts/bad.txt: line 1: ", true},
    {"an unknown option", "Reset_Position --select Hand_L\nReset_Position --sel Hand_R\n", 2,
     "fennrake-host: steps.txt: line 2: unknown option '--sel'\n", false},
    {"an unknown command", "Reset_Position --select Hand_L\nReset_All --select Hand_R\n", 2,
     "fennrake-host: steps.txt: line 2: unknown command 'Reset_All'", false},
    {"an unknown item", "Reset_Position --select Hand_L\nReset_Position --select Tail\n", 2,
     "fennrake-host: steps.txt: line 2: --select: no item named 'Tail'", false},
    {"a script that does not parse",
     "Reset_Position --select Hand_L\nTallimorph --select Arm_L --dialog scripts/broken.txt\n", 2,
     "fennrake-host: steps.txt: line 2: scripts/broken.txt: line 1: unknown step 'frobnicate'",
     false},
    {"an unclosed quote", "\"Reset_Position --select Hand_L\n", 2,
     "fennrake-host: steps.txt: line 1: unclosed quote\n", false},
    {"no steps", "# nothing\n\n", 2, "fennrake-host: steps.txt: the run file has no steps\n",
     false},
};

TEST_F(Batch, StopsAtTheFirstFailingStepAndWritesNothing) {
    writeFile(folder_ / "scripts/bad.txt", "choose mode \"6: Add Valeu\"\nconfirm\n");
    writeFile(folder_ / "scripts/broken.txt", "frobnicate\n");
    for (const FailingBatch& failing : kFailingBatches) {
        SCOPED_TRACE(failing.name);
        writeFile(folder_ / "out.json", "{}\n");
        const Result result = batch(failing.steps);
        EXPECT_EQ(result.status, failing.status) << result.out << result.err;
        EXPECT_NE(result.err.find(failing.err), std::string::npos) << result.err;
        EXPECT_EQ(result.err.rfind("fennrake-host: ", 0), 0u);
        EXPECT_EQ(readFile(folder_ / "out.json"), "{}\n");
        // Only a step that ran and failed gives a report, up to that step.
        EXPECT_EQ(!result.out.empty(), failing.report) << result.out;
        EXPECT_EQ(result.out.find("=== Step 3"), std::string::npos);
        if (failing.status == 2) {
            EXPECT_EQ(result.out.find("=== Step 2"), std::string::npos) << result.out;
        }
    }
}

TEST_F(FennrakeHost, CheckValidatesASceneFile) {
    const Result good = run({"check", rig_});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_NE(good.out.find("a sound scene of 9 items"), std::string::npos) << good.out;
    writeFile(folder_ / "bad.json", R"({"frameRate": 30, "items": [{"kind": "object"}]})");
    const Result bad = run({"check", "bad.json"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "fennrake-host: bad.json: items[0]: missing field 'name'\n");
}

// Names Layout shows the same but that are two items: `check` warns of them, naming both
// (its exit status stays 0), and says nothing of names that merely look similar.
TEST_F(FennrakeHost, CheckWarnsOfNamesThatLookAlike) {
    struct Case {
        const char* first;  // the names as JSON strings
        const char* second;
        const char* warning;  // null: no warning
    };
    const Case cases[] = {
        {"Caf\\u00e9_L", "Cafe\\u0301_L", "'Caf\\u{E9}_L' and 'Cafe\\u{301}_L'"},  // NFC, NFD
        {"\\u00c5ngstr\\u00f6m", "\\u212bngstro\\u0308m", "'\\u{C5}ngstr\\u{F6}m' and"},
        {"\\uD55C", "\\u1112\\u1161\\u11AB", "'\\u{D55C}' and '\\u{1112}\\u{1161}\\u{11AB}'"},
        {"a\\u0323\\u0307", "a\\u0307\\u0323", "'a\\u{323}\\u{307}' and 'a\\u{307}\\u{323}'"},
        {"Arm_L", "Arm\\u200b_L", "'Arm_L' and 'Arm\\u{200B}_L'"},  // a zero-width space
        {"Leg", "\\u202eLeg", "'Leg' and '\\u{202E}Leg'"},          // a direction override
        {"Hand\\u00e9", "Hand\\u00e9\\u200d", "'Hand\\u{E9}' and 'Hand\\u{E9}\\u{200D}'"},
        {"Caf\\u00e9", "Cafe", nullptr},
        {"\\u00e9", "\\u00e8", nullptr},
        {"Arm", "arm", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        writeFile(folder_ / "alike.json", std::string(R"({"frameRate": 30, "items": [)") +
                                              R"({"kind": "object", "name": ")" + c.first +
                                              R"("}, {"kind": "object", "name": ")" + c.second +
                                              R"("}]})");
        const Result result = run({"check", "alike.json"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("a sound scene of 2 items"), std::string::npos);
        if (c.warning == nullptr) {
            EXPECT_EQ(result.err, "");
            continue;
        }
        EXPECT_EQ(count(result.err, "\n"), 1u) << result.err;
        EXPECT_EQ(
            result.err.rfind("fennrake-host: alike.json: warning: names that look alike: ", 0), 0u)
            << result.err;
        EXPECT_NE(result.err.find(c.warning), std::string::npos) << result.err;
    }
}

// Where the format asks for an integer, a whole number written with a point or an exponent
// (as many JSON writers put whole floats: "frame": 20.0) is that integer: the scene reads the
// same as with the plain integers.
TEST_F(FennrakeHost, AWholeNumberCountsAsAnInteger) {
    const auto scene = [](const char* frame, const char* current, const char* range,
                          const char* build) {
        return std::string(R"({"frameRate": 30, "currentFrame": )") + current +
               R"(, "previewRange": )" + range + R"(, "build": )" + build +
               R"(, "items": [{"kind": "object", "name": "A", "nameSelector": 1,
                  "channels": {"X": [{"frame": )" +
               frame + R"(, "value": 1, "shape": 0}]}}]})";
    };
    writeFile(folder_ / "integers.json", scene("20", "5", "[0, 60]", "2018"));
    const char* const forms[][4] = {
        {"20.0", "5.0", "[0.0, 60.0]", "2018.0"},
        {"2e1", "0.5e1", "[0e0, 6E1]", "2.018e3"},
        {"20.000", "5", "[-0.0, 60]", "2018"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form[0]);
        writeFile(folder_ / "whole.json", scene(form[0], form[1], form[2], form[3]));
        const Result check = run({"check", "whole.json"});
        EXPECT_EQ(check.status, 0) << check.err;
        const Result diff = run({"diff", "integers.json", "whole.json"});
        EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    }
}

TEST_F(FennrakeHost, DiffReportsKeysAndLimitsBetweenTwoScenes) {
    ASSERT_EQ(run({"run", module_, "--scene", rig_, "--select", "Arm_R,Leg_R,Arm_L", "--command",
                   "Limits_Copy", "--out", "limits.json", "--quiet"})
                  .status,
              0);
    ASSERT_EQ(run({"run", module_, "--scene", "limits.json", "--select", "Hand_L", "--frame", "15",
                   "--command", "Reset_Position", "--out", "both.json", "--quiet"})
                  .status,
              0);
    const Result plain = run({"diff", rig_, "both.json"});
    ASSERT_EQ(plain.status, 1) << plain.err;  // as diff(1): the scenes differ
    EXPECT_NE(plain.out.find("  Hand_L  X  frame 15 (0.5 s)  "), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Limits changed (item, channel, before -> after):\n  Arm_R  "),
              std::string::npos)
        << plain.out;
    const nlohmann::json json =
        nlohmann::json::parse(run({"diff", rig_, "both.json", "--report", "json"}).out);
    EXPECT_FALSE(json["changes"]["keys"].empty());
    EXPECT_FALSE(json["changes"]["limits"].empty());
    EXPECT_EQ(json["changes"]["limits"][0]["item"], "Arm_R");
    // A scene against itself: nothing differs.
    const Result same = run({"diff", rig_, rig_});
    EXPECT_NE(same.out.find("Keys changed (item, channel, time, before -> after):\n  (none)\n"),
              std::string::npos);
    EXPECT_EQ(run({"diff", rig_, "absent.json"}).status, 2);
}

// diff exits as diff(1) (0 the same, 1 different, 2 trouble) and compares every field a scene
// file holds: one row a field, each changing only that field of one base scene.
TEST_F(FennrakeHost, DiffComparesEveryFieldAndExitsAsDiffDoes) {
    const std::string top = R"("frameRate": 30, "currentTime": 0.5, "previewRange": [0, 60],
        "dynamicUpdate": 1, "build": 2018, "desktop": [1920, 1080], "selection": ["Arm"],)";
    const std::string items = R"([{"kind": "object", "name": "Body", "altName": "B",
        "nameSelector": 1, "locks": ["H"]},
        {"kind": "bone", "name": "Arm", "owner": "Body", "initialPosition": [0, 1, 0],
         "initialRotation": [0, 0, 10], "channels": {"X": {"keys": [], "keyable": 1}}},
        {"kind": "light", "name": "Key"}])";
    const auto scene = [&](std::string head, std::string list) {
        return "{" + head + " \"items\": " + list + "}";
    };
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    writeFile(folder_ / "a.json", scene(top, items));
    struct Case {
        const char* name;
        std::string text;
        const char* line;  // the line the plain report shows
    };
    const Case cases[] = {
        {"frame rate", scene(replaced(top, "\"frameRate\": 30", "\"frameRate\": 24"), items),
         "(scene)  frameRate  30.0 -> 24.0"},
        {"current frame",
         scene(replaced(top, "\"currentTime\": 0.5", "\"currentTime\": 0.25"), items),
         "(scene)  currentTime  0.5 -> 0.25"},
        {"preview range", scene(replaced(top, "[0, 60]", "[0, 61]"), items),
         "(scene)  previewRange  [0,60] -> [0,61]"},
        {"dynamic update",
         scene(replaced(top, "\"dynamicUpdate\": 1", "\"dynamicUpdate\": 0"), items),
         "(scene)  dynamicUpdate  1 -> 0"},
        {"build", scene(replaced(top, "2018", "1500"), items), "(scene)  build  2018 -> 1500"},
        {"desktop", scene(replaced(top, "[1920, 1080]", "[800, 600]"), items),
         "(scene)  desktop  [1920,1080] -> [800,600]"},
        {"selection", scene(replaced(top, "[\"Arm\"]", "[\"Arm\", \"Key\"]"), items),
         "(scene)  selection  [\"Arm\"] -> [\"Arm\",\"Key\"]"},
        {"locks", scene(top, replaced(items, "[\"H\"]", "[\"H\", \"P\"]")),
         "Body  locks  [\"H\"] -> [\"H\",\"P\"]"},
        {"alternate name", scene(top, replaced(items, "\"altName\": \"B\"", "\"altName\": \"C\"")),
         "Body  altName  \"B\" -> \"C\""},
        {"name selector", scene(top, replaced(items, "\"nameSelector\": 1", "\"nameSelector\": 0")),
         "Body  nameSelector  1 -> 0"},
        {"initial position", scene(top, replaced(items, "[0, 1, 0]", "[0, 2, 0]")),
         "Arm  initialPosition  [0.0,1.0,0.0] -> [0.0,2.0,0.0]"},
        {"initial rotation", scene(top, replaced(items, "[0, 0, 10]", "[0, 0, 20]")),
         "Arm  initialRotation  "},
        {"keyable", scene(top, replaced(items, "\"keyable\": 1", "\"keyable\": 0")),
         "Arm  keyable  {} -> {\"X\":0}"},
        {"host faults",
         scene(top, replaced(items, "\"name\": \"Key\"}",
                             "\"name\": \"Key\", \"hostFaults\": {\"nullName\": true}}")),
         "Key  hostFaults.nullName  false -> true"},
        {"item order",
         scene(top, R"([{"kind": "light", "name": "Key"}, {"kind": "object", "name": "Body",
             "altName": "B", "nameSelector": 1, "locks": ["H"]},
             {"kind": "bone", "name": "Arm", "owner": "Body", "initialPosition": [0, 1, 0],
              "initialRotation": [0, 0, 10], "channels": {"X": {"keys": [], "keyable": 1}}}])"),
         "(scene)  item order  [\"Body\",\"Arm\",\"Key\"] -> [\"Key\",\"Body\",\"Arm\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder_ / "b.json", c.text);
        const Result plain = run({"diff", "a.json", "b.json"});
        EXPECT_EQ(plain.status, 1) << plain.out << plain.err;
        EXPECT_NE(plain.out.find("Fields changed (item, field, before -> after):\n  " +
                                 std::string(c.line)),
                  std::string::npos)
            << plain.out;
        const Result json = run({"diff", "a.json", "b.json", "--report", "json"});
        EXPECT_EQ(json.status, 1);
        const nlohmann::json report = nlohmann::json::parse(json.out);
        EXPECT_EQ(report["same"], false);
        EXPECT_EQ(report["fields"].size(), 1u) << report["fields"];
        EXPECT_EQ(report["outcome"]["status"], 1);
    }
    const Result same = run({"diff", "a.json", "a.json", "--report", "json"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(nlohmann::json::parse(same.out)["same"], true);
    EXPECT_NE(run({"diff", "a.json", "a.json"})
                  .out.find("Fields changed (item, field, before -> "
                            "after):\n  (none)\n"),
              std::string::npos);
    const Result trouble = run({"diff", "a.json", "absent.json", "--report", "json"});
    EXPECT_EQ(trouble.status, 2);
    EXPECT_EQ(nlohmann::json::parse(trouble.out)["outcome"]["status"], 2);
}

// Scenes through the program and back: read, written by a run (that keys only the items the
// scene selects), read and written again. Nothing else changes (diff finds only their keys), the
// second writing gives the same bytes, and what must keep its form in the text does: names with
// backslashes, quotes and control characters escaped, a negative zero with its sign.
TEST_F(FennrakeHost, ScenesRoundTripThroughTheProgram) {
    struct Case {
        const char* name;
        std::string top;                   // fields at the top level
        std::string items;                 // items after Dummy
        std::vector<std::string> written;  // parts of the written text
    };
    const Case cases[] = {
        {"a backslash in names",
         R"("selection": ["Dummy", "back\\slash"],)",
         R"({"kind": "object", "name": "back\\slash", "altName": "C:\\rig\\"},
            {"kind": "bone", "name": "b\\1", "owner": "back\\slash"})",
         {R"("name": "back\\slash")", R"("altName": "C:\\rig\\")", R"("owner": "back\\slash")"}},
        {"quotes in names",
         "",
         R"({"kind": "object", "name": "say \"hi\""}, {"kind": "light", "name": "\"\""})",
         {R"("name": "say \"hi\"")", R"("name": "\"\"")"}},
        {"control characters in names",
         "",
         R"({"kind": "object", "name": "tab\there"}, {"kind": "object", "name": "line\nbreak"},
            {"kind": "object", "name": "\u0001\u001f\u007f"}, {"kind": "object", "name": "caf\u00e9"})",
         {R"("name": "tab\u0009here")", R"("name": "line\u000abreak")",
          R"("name": "\u0001\u001f)"}},
        {"negative zeros",
         R"("currentTime": -0.0, "selection": ["Dummy"],)",
         R"({"kind": "object", "name": "Z", "channels": {"X": [{"time": -0.0, "value": -0.0},
            {"frame": 3, "value": 1}]}, "limits": {"Y": {"min": -0.0, "max": 1}}},
            {"kind": "bone", "name": "ZB", "owner": "Z", "initialPosition": [-0.0, 0, 1]})",
         {R"("currentTime": -0)", R"({"time": -0, "value": -0})", R"("min": -0)",
          R"("initialPosition": [-0, 0, 1])"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string top = c.top.empty() ? R"("selection": ["Dummy"],)" : c.top;
        writeFile(folder_ / "in.json", R"({"frameRate": 30, )" + top +
                                           R"( "items": [{"kind": "object", "name": "Dummy"}, )" +
                                           c.items + "]}");
        const auto rewrite = [&](const char* from, const char* to) {
            return run({"run", module_, "--scene", from, "--command", "Reset_Position", "--out", to,
                        "--quiet"});
        };
        const Result first = rewrite("in.json", "once.json");
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(run({"check", "once.json"}).status, 0);
        const Result diff = run({"diff", "in.json", "once.json", "--report", "json"});
        EXPECT_EQ(diff.status, 1) << diff.err;  // Dummy's new keys
        const nlohmann::json report = nlohmann::json::parse(diff.out);
        EXPECT_EQ(report["fields"], nlohmann::json::array()) << report["fields"];
        EXPECT_FALSE(report["changes"].contains("itemsAdded")) << report["changes"];
        EXPECT_EQ(report["changes"]["limits"], nlohmann::json::array());
        for (const auto& key : report["changes"]["keys"]) {
            EXPECT_TRUE(key["item"] == "Dummy" || key["item"] == "back\\slash") << key;
        }
        ASSERT_EQ(rewrite("once.json", "twice.json").status, 0);
        const std::string once = readFile(folder_ / "once.json");
        EXPECT_EQ(readFile(folder_ / "twice.json"), once);
        for (const std::string& part : c.written) {
            EXPECT_NE(once.find(part), std::string::npos) << part << "\nin:\n" << once;
        }
    }
}

}  // namespace
