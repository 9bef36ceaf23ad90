// fennrake-host on Layout's .lws scene files: every subcommand tells the format by content,
// --out writes the input's format unless its name ends in the other's extension, `convert`
// and `items`, and a refused file leaves nothing behind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/program.h"

namespace {

using namespace cli_test;

class LwsScenes : public FennrakeHost {
  protected:
    void SetUp() override {
        FennrakeHost::SetUp();
        // Named without an extension: the content alone says it is a .lws file.
        writeFile(folder_ / "shot", readFile(kSource + "/tests/lws/fixtures/rig.lws"));
    }
};

TEST_F(LwsScenes, EverySubcommandReadsTheFormatByContent) {
    const Result check = run({"check", "shot"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("a sound scene of 7 items"), std::string::npos) << check.out;
    // run: --out without an extension writes the input's format; .json the other one.
    for (const char* out : {"out", "out.json"}) {
        const Result result = run({"run", module_, "--scene", "shot", "--select", "Arm_L",
                                   "--frame", "12", "--command", "Reset_Position", "--out", out});
        ASSERT_EQ(result.status, 0) << out << ": " << result.err;
    }
    EXPECT_EQ(readFile(folder_ / "out").substr(0, 5), "LWSC\n");
    EXPECT_EQ(readFile(folder_ / "out.json").substr(0, 1), "{");
    // diff across the two formats: the same keys and limits. Only what the .lws file keeps as
    // it was (its own current frame) or has no place for (the selection) differs.
    const Result same = run({"diff", "out", "out.json", "--report", "json"});
    ASSERT_EQ(same.status, 1) << same.err;
    const nlohmann::json sameJson = nlohmann::json::parse(same.out);
    EXPECT_TRUE(sameJson["changes"]["keys"].empty()) << same.out;
    EXPECT_TRUE(sameJson["changes"]["limits"].empty()) << same.out;
    for (const auto& field : sameJson["fields"]) {
        EXPECT_TRUE(field["field"] == "currentTime" || field["field"] == "selection") << field;
    }
    const Result changed = run({"diff", "shot", "out", "--report", "json"});
    ASSERT_EQ(changed.status, 1) << changed.err;
    EXPECT_EQ(nlohmann::json::parse(changed.out)["changes"]["keys"].size(), 3u) << changed.out;
    // batch and plot take it too.
    writeFile(folder_ / "steps.txt", "Reset_Rotation --select \"Null (2)\" --frame 6\n");
    const Result batch =
        run({"batch", module_, "--scene", "shot", "--steps", "steps.txt", "--out", "batch.lws"});
    EXPECT_EQ(batch.status, 0) << batch.err;
    const Result plot = run({"plot", "out", "Arm_L", "X", "--before", "shot", "--out", "x.svg"});
    EXPECT_EQ(plot.status, 0) << plot.err;
}

TEST_F(LwsScenes, ConvertGoesByTheOutputsExtensionAndKeepsLwsBytes) {
    ASSERT_EQ(run({"convert", "shot", "same.lws"}).status, 0);
    EXPECT_EQ(readFile(folder_ / "same.lws"), readFile(folder_ / "shot"));
    // Into JSON: a note says what of the .lws file stays behind.
    const Result toJson = run({"convert", "shot", "shot.json"});
    ASSERT_EQ(toJson.status, 0) << toJson.err;
    EXPECT_NE(toJson.err.find("plug-in blocks and the other lines of the .lws file are not kept"),
              std::string::npos)
        << toJson.err;
    ASSERT_EQ(run({"convert", "shot.json", "new.LWS"}).status, 0);
    EXPECT_EQ(readFile(folder_ / "new.LWS").substr(0, 8), "LWSC\n5\n\n");
    const Result diff = run({"diff", "shot", "new.LWS", "--report", "json"});
    EXPECT_EQ(diff.status, 0) << diff.out;
    EXPECT_TRUE(nlohmann::json::parse(diff.out)["changes"]["keys"].empty()) << diff.out;
    // What a .lws file cannot hold is refused before anything is written.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } refusals[] = {
        {{"convert", rig_, "rig.lws"}, "has no place in a .lws file"},
        {{"convert", "shot", "shot.txt"}, "must end in .lws or .json"},
        {{"convert", "shot", "-"}, "not standard output"},
        {{"convert", "shot", "locked.json"}, "give --force to replace it"},
    };
    writeFile(folder_ / "locked.json", "{}\n");
    fs::permissions(folder_ / "locked.json", fs::perms::owner_read);
    for (const auto& refusal : refusals) {
        const Result result = run(refusal.arguments);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(refusal.error), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(folder_ / "rig.lws"));
    EXPECT_FALSE(fs::exists(folder_ / "shot.txt"));
    EXPECT_EQ(readFile(folder_ / "locked.json"), "{}\n");
    // --force replaces it, and it stays read-only.
    const Result forced = run({"convert", "shot", "locked.json", "--force", "--quiet"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(readFile(folder_ / "locked.json"), readFile(folder_ / "shot.json"));
    EXPECT_EQ(fs::status(folder_ / "locked.json").permissions() & fs::perms::all,
              fs::perms::owner_read);
}

TEST_F(LwsScenes, ItemsListTheNamesTheModuleIsGiven) {
    const Result plain = run({"items", "shot"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out,
              "object\tBody\t10000001\n"
              "bone\tArm_L\t40010001\n"
              "bone\tArm_R\t40020001\n"
              "object\tNull (1)\t10000002\n"
              "object\tNull (2)\t10000003\n"
              "light\tKey Light\t20000001\n"
              "camera\tCamera\t30000001\n");
    const Result json = run({"items", "shot", "--report", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["format"], ".lws");
    EXPECT_EQ(report["items"][1]["owner"], "Body");
    EXPECT_EQ(report["items"][1]["fileId"], "40000000");
    EXPECT_EQ(report["items"][3]["name"], "Null (1)");
    // The names select: a copy-numbered null by its number.
    const Result select = run({"run", module_, "--scene", "shot", "--select", "Null (2)",
                               "--command", "Reset_Scalling", "--out", "scaled.lws"});
    EXPECT_EQ(select.status, 0) << select.err;
}

TEST_F(LwsScenes, AMalformedOrOlderFileIsRefusedAndNothingWritten) {
    writeFile(folder_ / "old.lws", "LWSC\n1\n\nFirstFrame 1\n");
    writeFile(folder_ / "bad.lws",
              "LWSC\n4\n\nFramesPerSecond 30\nAddNullObject Null\nObjectMotion\nNumChannels 9\n"
              "Channel 0\n{ Envelope\n  1\n  Key 1 0 zero 0 0 0 0 0 0\n");
    const struct {
        const char* scene;
        const char* error;
    } cases[] = {
        {"old.lws",
         "fennrake-host: old.lws: line 2, column 1: LWSC version 1 is an older scene "
         "file (key times in frames), which is not read: open it in Layout 6 or later "
         "and save it, which writes version 3 or later\n"},
        {"bad.lws",
         "fennrake-host: bad.lws: line 11, column 11: expected a key shape (0 to 5), "
         "found 'zero'\n"},
    };
    for (const auto& c : cases) {
        const Result result = run({"run", module_, "--scene", c.scene, "--select", "Null",
                                   "--command", "Reset_Position", "--out", "out.lws"});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.error);
        EXPECT_FALSE(fs::exists(folder_ / "out.lws"));
    }
}

}  // namespace
