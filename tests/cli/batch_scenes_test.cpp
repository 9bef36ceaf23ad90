// `batch` over many scenes: every scene written whole or left as it was, the others going on
// when one fails, the exit status the highest of the scenes', the same files whatever --jobs,
// every scene starting from the module's first settings, and the refusals made before any
// scene runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/program.h"

namespace {

using namespace cli_test;

// Lines of a text, without their ends.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

class BatchScenes : public FennrakeHost {
  protected:
    void SetUp() override {
        FennrakeHost::SetUp();
        rigText_ = readFile(rig_);
        writeFile(folder_ / "steps.txt", "Reset_Position --select Hand_L --frame 15\n");
    }
    // A copy of the example rig, or `text`, as scenes/NAME.
    std::string scene(const std::string& name, const std::string& text = "") {
        fs::create_directories(folder_ / "scenes");
        writeFile(folder_ / "scenes" / name, text.empty() ? rigText_ : text);
        return "scenes/" + name;
    }
    Result batch(std::vector<std::string> arguments, long fileSizeLimit = 0) {
        arguments.insert(arguments.begin(), {"batch", module_, "--steps", "steps.txt"});
        return runProgram(arguments, folder_, fileSizeLimit);
    }
    // The scene the one-scene form writes for `scenePath`, read back.
    std::string alone(const std::string& scenePath) {
        const Result one = run(
            {"batch", module_, "--scene", scenePath, "--steps", "steps.txt", "--out", "one.json"});
        EXPECT_EQ(one.status, 0) << one.err;
        const std::string text = readFile(folder_ / "one.json");
        fs::remove(folder_ / "one.json");
        return text;
    }

    std::string rigText_;
};

// A sound scene larger than the file size limit of the run: its write fails as on a full disk.
std::string largeScene(const std::string& rig) {
    nlohmann::json scene = nlohmann::json::parse(rig);
    for (int i = 0; i < 2000; ++i) {
        scene["items"].push_back({{"kind", "object"},
                                  {"name", "Prop" + std::to_string(i)},
                                  {"channels", {{"X", {{{"frame", 0}, {"value", i}}}}}}});
    }
    return scene.dump(1);
}

TEST_F(BatchScenes, WritesEverySceneWholeOrLeavesItAsItWas) {
    const long kLimit = 64 * 1024;
    const std::string large = largeScene(rigText_);
    ASSERT_GT(large.size(), static_cast<size_t>(kLimit));
    const std::string broken = "{\"frameRate\": 30, \"items\": [{\"kind\": \"object\"}]}\n";
    const std::string noHand = std::string(R"({"frameRate": 30, "items": [{"kind": "object", )") +
                               R"("name": "Body"}]})" + "\n";
    const std::vector<std::string> good = {scene("a.json"), scene("b.json"), scene("c.json")};
    // A link is written through: the file it names gets the new scene.
    fs::create_directory(folder_ / "shots");
    writeFile(folder_ / "shots/d.json", rigText_);
    fs::create_symlink("../shots/d.json", folder_ / "scenes/d.json");
    const struct {
        std::string path;
        std::string text;
        int status;
    } failing[] = {
        {scene("broken.json", broken), broken, 2},
        {scene("no-hand.json", noHand), noHand, 2},
        {scene("large.json", large), large, 5},
    };
    const std::string expected = alone(good[0]);
    ASSERT_NE(expected, rigText_);

    std::vector<std::string> arguments = {"--in-place", "--jobs", "3"};
    for (const auto& f : failing) {
        arguments.push_back(f.path);
    }
    arguments.insert(arguments.end(), good.begin(), good.end());
    arguments.push_back("scenes/d.json");
    const Result result = batch(arguments, kLimit);
    // The highest status of the scenes', whatever order they ended in.
    EXPECT_EQ(result.status, 5) << result.out << result.err;
    for (const std::string& path : good) {
        EXPECT_EQ(readFile(folder_ / path), expected) << path;
    }
    EXPECT_TRUE(fs::is_symlink(folder_ / "scenes/d.json"));
    EXPECT_EQ(readFile(folder_ / "shots/d.json"), expected);
    for (const auto& f : failing) {
        EXPECT_EQ(readFile(folder_ / f.path), f.text) << f.path;
    }
    // Nothing beside the scenes: no temporary file left by the failed write.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "scenes")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.json", "b.json", "broken.json", "c.json",
                                               "d.json", "large.json", "no-hand.json"}));

    // One line per scene, then the summary.
    const std::vector<std::string> out = lines(result.out);
    ASSERT_EQ(out.size(), 8u) << result.out;
    for (const std::string& path : good) {
        EXPECT_EQ(count(result.out, path + ": written (3 keys, 0 limits changed)\n"), 1u) << path;
    }
    EXPECT_EQ(count(result.out,
                    "scenes/broken.json: status 2 (bad input): items[0]: missing "
                    "field 'name'; left as it was\n"),
              1u);
    EXPECT_EQ(count(result.out, "scenes/no-hand.json: status 2 (bad input): "), 1u);
    EXPECT_EQ(count(result.out, "scenes/large.json: status 5 ("), 1u);
    EXPECT_EQ(out.back(),
              "Summary: 7 scenes, 4 written, 3 left as they were (status 2: 2, status 5: 1); exit "
              "status 5");
    // Each failure on standard error, naming its scene.
    for (const std::string& line : lines(result.err)) {
        EXPECT_EQ(line.rfind("fennrake-host: ", 0), 0u) << line;
    }
    for (const auto& f : failing) {
        EXPECT_NE(result.err.find("fennrake-host: " + f.path + ": "), std::string::npos) << f.path;
    }
    EXPECT_NE(result.err.find("fennrake-host: batch: 3 of 7 scenes did not do their work"),
              std::string::npos)
        << result.err;
}

// With --quiet too, the JSON lines are the only thing printed.
TEST_F(BatchScenes, ReportsOneJsonObjectPerSceneThenTheSummaryAlsoWhenQuiet) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "not quiet");
        fs::remove_all(folder_ / "out");
        // The failing scene first, run first: the exit status is not the last scene's.
        const std::vector<std::string> scenes = {scene("bad.json", "{\n"), scene("a.json"),
                                                 scene("b.json")};
        fs::create_directory(folder_ / "out");
        std::vector<std::string> arguments = {"--out-dir", "out",    "--report",
                                              "json",      "--jobs", "1"};
        if (quiet) {
            arguments.push_back("--quiet");
        }
        arguments.insert(arguments.end(), scenes.begin(), scenes.end());
        const Result result = batch(arguments);
        EXPECT_EQ(result.status, 2) << result.err;
        if (quiet) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find("fennrake-host: scenes/bad.json: "), std::string::npos)
                << result.err;
        }
        const std::vector<std::string> out = lines(result.out);
        ASSERT_EQ(out.size(), 4u) << result.out;
        std::map<std::string, nlohmann::json> byScene;
        for (size_t i = 0; i < 3; ++i) {
            const nlohmann::json line = nlohmann::json::parse(out[i]);
            EXPECT_EQ(line["version"], 1) << out[i];
            byScene[line["scene"].get<std::string>()] = line;
        }
        for (const char* name : {"a.json", "b.json"}) {
            const nlohmann::json& line = byScene.at(std::string("scenes/") + name);
            EXPECT_EQ(line["out"], std::string("out/") + name);
            EXPECT_EQ(line["written"], true);
            EXPECT_EQ(line["outcome"]["status"], 0);
            ASSERT_EQ(line["steps"].size(), 1u);
            EXPECT_EQ(line["steps"][0]["command"], "Reset_Position");
            EXPECT_EQ(line["steps"][0]["changes"]["keys"].size(), 3u);
            EXPECT_EQ(readFile(folder_ / "out" / name), readFile(folder_ / "out/a.json"));
        }
        const nlohmann::json& bad = byScene.at("scenes/bad.json");
        EXPECT_EQ(bad["written"], false);
        EXPECT_EQ(bad["outcome"]["status"], 2);
        EXPECT_EQ(bad["outcome"]["meaning"], "bad input");
        EXPECT_NE(bad["outcome"]["problem"].get<std::string>().find("line 2"), std::string::npos)
            << bad;
        EXPECT_FALSE(fs::exists(folder_ / "out/bad.json"));
        EXPECT_EQ(nlohmann::json::parse(out[3])["version"], 1) << out[3];
        const nlohmann::json summary = nlohmann::json::parse(out[3])["summary"];
        EXPECT_EQ(summary["scenes"], 3);
        EXPECT_EQ(summary["written"], 2);
        EXPECT_EQ(summary["failed"], 1);
        EXPECT_EQ(summary["statuses"], nlohmann::json({{"0", 2}, {"2", 1}}));
        EXPECT_EQ(summary["status"], 2);
        EXPECT_EQ(summary["interrupted"], nullptr);
    }
}

// The dialog presets the mode last confirmed while the module stays loaded: a second run of
// the same two steps in one process would add 45 where the first set it. Every scene must come
// out as a run of it alone does, with one job or several.
TEST_F(BatchScenes, EverySceneStartsFromTheModulesFirstSettingsWhateverTheJobs) {
    writeFile(folder_ / "set.txt", "set A H on\nvalue H 45\nconfirm\n");
    writeFile(folder_ / "add.txt",
              "choose mode \"6: Add Value\"\nset A H on\nvalue H 10\nconfirm\n");
    writeFile(folder_ / "steps.txt",
              "Tallimorph --select Arm_L --dialog set.txt\n"
              "Tallimorph --select Arm_L --dialog add.txt\n");
    std::vector<std::string> scenes;
    for (int i = 0; i < 6; ++i) {
        scenes.push_back(scene("shot" + std::to_string(i) + ".json"));
    }
    const std::string expected = alone(scenes[0]);
    // The same steps twice in one process give another scene: the check below can see a leak.
    writeFile(folder_ / "twice.txt",
              readFile(folder_ / "steps.txt") + readFile(folder_ / "steps.txt"));
    ASSERT_EQ(run({"batch", module_, "--scene", scenes[0], "--steps", "twice.txt", "--out",
                   "twice.json", "--quiet"})
                  .status,
              0);
    ASSERT_NE(readFile(folder_ / "twice.json"), expected);

    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const std::string dir = std::string("out-") + jobs;
        fs::create_directory(folder_ / dir);
        // Half the scenes named on the command line, half in a list (with CRLF line ends).
        writeFile(folder_ / "list.txt", scenes[3] + "\r\n" + scenes[4] + "\r\n\r\n" + scenes[5]);
        const Result result = batch({"--out-dir", dir, "--jobs", jobs, "--scene-list", "list.txt",
                                     "--quiet", scenes[0], scenes[1], scenes[2]});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        for (const std::string& path : scenes) {
            EXPECT_EQ(readFile(folder_ / dir / fs::path(path).filename()), expected) << path;
            EXPECT_EQ(readFile(folder_ / path), rigText_) << path;
        }
    }
}

// A read-only scene is left as it was unless --force is given, which each scene's run gets.
TEST_F(BatchScenes, ReplacesAReadOnlySceneOnlyWithForce) {
    const std::string a = scene("a.json");
    const std::string locked = scene("locked.json");
    fs::permissions(folder_ / locked, fs::perms::owner_read | fs::perms::group_read);
    const std::string expected = alone(a);

    const Result refused = batch({"--in-place", a, locked});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_EQ(readFile(folder_ / a), expected);
    EXPECT_EQ(readFile(folder_ / locked), rigText_);
    EXPECT_NE(refused.err.find("give --force to replace it"), std::string::npos) << refused.err;

    const Result forced = batch({"--in-place", "--force", locked});
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_EQ(readFile(folder_ / locked), expected);
    EXPECT_EQ(fs::status(folder_ / locked).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read);
}

struct Refusal {
    const char* name;
    std::vector<std::string> arguments;  // after batch MODULE --steps steps.txt
    const char* err;
};

TEST_F(BatchScenes, RefusesBadArgumentsBeforeAnySceneRuns) {
    const std::string a = scene("a.json");
    fs::create_directories(folder_ / "other");
    writeFile(folder_ / "other/a.json", rigText_);
    fs::create_directory(folder_ / "out");
    writeFile(folder_ / "bad-steps.txt", "Reset_All --select Hand_L\n");
    writeFile(folder_ / "b.json", rigText_);
    fs::create_directory(folder_ / "links");
    fs::create_symlink("../scenes/a.json", folder_ / "links/b.json");
    const Refusal refusals[] = {
        {"no output named", {a}, "batch: give --out-dir DIR or --in-place"},
        {"both outputs", {a, "--in-place", "--out-dir", "out"}, "not both"},
        {"--out with scenes", {a, "--out", "x.json"}, "--out writes the one --scene"},
        {"no such folder", {a, "--out-dir", "missing"}, "--out-dir: missing: no such folder"},
        {"two scenes to one file",
         {a, "other/a.json", "--out-dir", "out"},
         "scenes/a.json and other/a.json would both be written to out/a.json"},
        {"a scene given twice", {a, "./scenes/a.json", "--in-place"}, "is given twice"},
        {"a scene's output is another scene",
         {a, "b.json", "--out-dir", "links"},
         "the output of b.json, links/b.json, is the scene scenes/a.json"},
        {"no jobs", {a, "--in-place", "--jobs", "0"}, "--jobs"},
        {"no scene", {"--in-place"}, "batch: no scene given"},
        {"a bad run file",
         {a, "--in-place", "--steps", "bad-steps.txt"},
         "bad-steps.txt: line 1: unknown command 'Reset_All'"},
        {"--jobs with --scene", {"--scene", a, "--jobs", "2"}, "--jobs goes with scenes named"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        std::vector<std::string> arguments = refusal.arguments;
        // A later --steps would be given twice: the bad run file replaces steps.txt.
        std::vector<std::string> words = {"batch", module_};
        if (std::find(arguments.begin(), arguments.end(), "--steps") == arguments.end()) {
            words.insert(words.end(), {"--steps", "steps.txt"});
        }
        words.insert(words.end(), arguments.begin(), arguments.end());
        const Result result = run(words);
        EXPECT_EQ(result.status, 2) << result.out << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(count(result.err, "\n"), 1u) << result.err;
        EXPECT_NE(result.err.find(refusal.err), std::string::npos) << result.err;
        EXPECT_EQ(readFile(folder_ / a), rigText_);
        EXPECT_TRUE(fs::is_empty(folder_ / "out"));
    }
}

// Interrupted while a scene's run waits for its scene, after an earlier scene was written and
// before a later one began: the signal to the batch alone or, as Ctrl+C sends it, to its whole
// process group. The batch hands it on, waits for its scenes' runs and says truly what was
// written; the scene being worked on is not written, and the last never starts. The second
// scene is a FIFO that no one writes: its run, and only its run, waits in reading it.
TEST_F(BatchScenes, AnInterruptedBatchWaitsForItsScenesAndSaysWhichWereWritten) {
    struct Case {
        const char* name;
        int signal;
        bool group;
        int status;
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM, false, 143}, Case{"SIGINT", SIGINT, true, 130},
                          Case{"SIGHUP", SIGHUP, false, 129}}) {
        SCOPED_TRACE(std::string(c.name) + (c.group ? " to the group" : " to the batch"));
        fs::remove_all(folder_ / "scenes");
        fs::remove_all(folder_ / "outd");
        fs::create_directory(folder_ / "outd");
        const std::string s1 = scene("s1.json");
        const std::string s2 = "scenes/s2.json";
        ASSERT_EQ(mkfifo((folder_ / s2).c_str(), 0600), 0);
        const std::string s3 = scene("s3.json");
        const Started run = startProgram({"batch", module_, "--steps", "steps.txt", "--jobs", "1",
                                          "--out-dir", "outd", s1, s2, s3},
                                         folder_, "-batch", 0, {}, c.group);
        // The second scene's run opens the FIFO once the first scene's run has ended.
        HeldScript second(folder_ / s2);
        ASSERT_TRUE(second.waitForReader(run)) << readFile(run.out) << readFile(run.err);
        kill(c.group ? -run.pid : run.pid, c.signal);
        const Result result = waitForProgram(run);

        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_EQ(readFile(folder_ / "outd/s1.json"), alone(s1));
        EXPECT_EQ(readFile(folder_ / s1), rigText_);
        EXPECT_EQ(readFile(folder_ / s3), rigText_);
        std::vector<std::string> names;
        for (const char* folder : {"scenes", "outd"}) {
            for (const auto& entry : fs::directory_iterator(folder_ / folder)) {
                names.push_back(std::string(folder) + "/" + entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"outd/s1.json", "scenes/s1.json",
                                                   "scenes/s2.json", "scenes/s3.json"}));
        const std::vector<std::string> err = lines(result.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), "fennrake-host: interrupted (" + std::string(c.name) +
                                  "); 1 of 3 scenes written (outd/s1.json), the others left as "
                                  "they were");
        EXPECT_EQ(count(result.err, "nothing was written"), 1u) << result.err;  // the second's
        const std::vector<std::string> out = lines(result.out);
        ASSERT_EQ(out.size(), 3u) << result.out;
        EXPECT_EQ(out[0].rfind("scenes/s1.json: written", 0), 0u) << out[0];
        EXPECT_EQ(out[1].rfind("scenes/s2.json: status " + std::to_string(c.status), 0), 0u)
            << out[1];
        EXPECT_EQ(out[2], "Summary: 3 scenes, 1 written, 2 left as they were (status " +
                              std::to_string(c.status) + ": 1, not started: 1); exit status " +
                              std::to_string(c.status));
    }
}

}  // namespace
