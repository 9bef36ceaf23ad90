// Output files put on disk safely (sim/file_output.h), white-box, natively and under Wine: the
// path checks, replacing a file, and the failure paths with faults put in on purpose (the old
// file stays whole and no temporary file is left, also where Windows refuses to remove a file
// that is still open).
#include "sim/file_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// Reads in binary, so Windows does not turn CR LF into LF before the bytes are compared. A file
// that cannot be opened gives an empty string, the same as an empty file, so the tests compare
// with text that is not empty.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives a test its own folder holding nothing but out.json with the text "old". From that known
// start, names() shows a temporary file left behind and readFile(target_) shows whether the old
// bytes survived.
class FileOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("fennrake-file-output-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut short may have left this folder behind, and its files would show up
        // in names(). Removing a folder that does not exist is no error.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        target_ = (folder_ / "out.json").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file. Left open, it could keep Windows from replacing the target.
        std::ofstream(target_, std::ios::binary) << "old";
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            found.push_back(entry.path().filename().string());
        }
        // A directory iterator gives entries in no fixed order, so they are sorted to compare with
        // a list written out in a test. Subfolders are listed too, but not what they hold.
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path folder_;
    std::string target_;
};

TEST_F(FileOutputTest, ReplacesTheTargetWhole) {
    const std::string bytes(100000, 'x');
    std::string error;
    ASSERT_TRUE(sim::writeOutputFile(target_, bytes, &error)) << error;
    EXPECT_EQ(readFile(target_), bytes);
    ASSERT_TRUE(sim::writeOutputFile((folder_ / "new.svg").string(), "<svg/>\n", &error)) << error;
    EXPECT_EQ(readFile(folder_ / "new.svg"), "<svg/>\n");  // bytes as given: no CR added
    EXPECT_EQ(names(), (std::vector<std::string>{"new.svg", "out.json"}));
}

TEST_F(FileOutputTest, AFailureLeavesTheOldFileAndNoTemporary) {
    const sim::OutputFaults faults[] = {{true, false}, {false, true}};
    for (const sim::OutputFaults& fault : faults) {
        SCOPED_TRACE(fault.failWrite ? "the write fails" : "the rename fails");
        sim::OutputPath output;
        std::string error;
        ASSERT_TRUE(sim::checkOutputPath(target_, output, &error)) << error;
        sim::StagedOutput staged;
        const bool done =
            staged.stage(output, std::string(50000, 'n'), &error, fault) && staged.commit(&error);
        EXPECT_FALSE(done);
        EXPECT_NE(error.find("the file was left as it was"), std::string::npos) << error;
        // rfind() with position 0 can match only at the start, so this asks that the message
        // begins with the target's path and a colon.
        EXPECT_EQ(error.rfind(target_ + ": ", 0), 0u) << error;
        EXPECT_EQ(readFile(target_), "old");
        // staged is still alive here, so the temporary file must have been removed by the failing
        // call itself and not by the destructor.
        EXPECT_EQ(names(), std::vector<std::string>{"out.json"});
    }
    // A staged output that is never committed is removed with its object.
    {
        sim::OutputPath output;
        std::string error;
        ASSERT_TRUE(sim::checkOutputPath(target_, output, &error));
        sim::StagedOutput staged;
        ASSERT_TRUE(staged.stage(output, "new", &error)) << error;
        EXPECT_EQ(names().size(), 2u);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"out.json"});
    EXPECT_EQ(readFile(target_), "old");
}

// Bytes made piece by piece go into the temporary file as they come; a source that fails
// halfway, or a write that fails under it, leaves the old file and no temporary.
TEST_F(FileOutputTest, BytesMadeInPiecesAreWrittenAsTheyCome) {
    const std::vector<std::string> pieces = {"{", std::string(70000, 'p'), "", "}\n"};
    struct Case {
        const char* name;
        size_t failAfter;  // the source fails after this many pieces (pieces.size(): never)
        sim::OutputFaults faults;
        const char* error;  // "" when it succeeds
    };
    const Case cases[] = {
        {"every piece", pieces.size(), {}, ""},
        {"the source fails", 2, {}, "items[3]: cannot write a non-finite number"},
        {"the write fails", pieces.size(), {true, false}, "the file was left as it was"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(target_, std::ios::binary) << "old";
        sim::OutputPath output;
        std::string error;
        ASSERT_TRUE(sim::checkOutputPath(target_, output, &error)) << error;
        size_t made = 0;
        const sim::ByteSource source = [&](const sim::ChunkSink& sink, std::string* why) {
            for (const std::string& piece : pieces) {
                // Checked before a piece is handed over: with failAfter 2 the "{" and the 70,000
                // bytes have gone to the sink when the source gives up, and with failAfter 4 made
                // is at most 3 here, so the source does not fail.
                if (made == c.failAfter) {
                    *why = "items[3]: cannot write a non-finite number";
                    return false;
                }
                ++made;
                // A sink that refuses a piece ends the source without touching *why: the reason
                // for a failed write has to come from the writer, as the third case expects.
                if (!sink(piece)) {
                    return false;
                }
            }
            return true;
        };
        sim::StagedOutput staged;
        const bool done = staged.stage(output, source, &error, c.faults) && staged.commit(&error);
        if (*c.error == '\0') {
            ASSERT_TRUE(done) << error;
            EXPECT_EQ(readFile(target_), "{" + std::string(70000, 'p') + "}\n");
        } else {
            EXPECT_FALSE(done);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(readFile(target_), "old");
        }
        EXPECT_EQ(names(), std::vector<std::string>{"out.json"});
    }
}

TEST_F(FileOutputTest, PathsAreCheckedBeforeAnyWrite) {
    struct Case {
        std::string path;
        const char* reason;  // "" when the path can be written
    };
    fs::create_directory(folder_ / "sub");
    const Case cases[] = {
        {(folder_ / "nodir" / "x.json").string(), "does not exist"},
        {(folder_ / "sub").string(), "is a folder"},
        {(folder_ / "out.json" / "x.json").string(), "is not a folder"},
        {"", "an empty file name"},
        {target_, ""},
        {(folder_ / "sub" / "new.json").string(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        sim::OutputPath output;
        std::string error;
        const bool ok = sim::checkOutputPath(c.path, output, &error);
        EXPECT_EQ(ok, std::string(c.reason).empty()) << error;
        // For a path that can be written the reason is "", which find() finds at 0 in any text, so
        // there only the check of ok above says something.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    sim::OutputPath output;
    ASSERT_TRUE(sim::checkOutputPath("-", output, nullptr));
    EXPECT_TRUE(output.standardOutput);
    EXPECT_EQ(names(), (std::vector<std::string>{"out.json", "sub"}));
}

#ifndef _WIN32
TEST_F(FileOutputTest, WritesThroughLinksAndKeepsTheMode) {
    // The relative link text is resolved from the link's own folder, so the link reaches out.json
    // whatever the working directory is.
    fs::create_symlink("out.json", folder_ / "link.json");
    // A mode unlike the 0644 a new file gets under the common umask 022, so a replacement that did
    // not keep the old mode would show.
    fs::permissions(target_, fs::perms(0640));
    std::string error;
    ASSERT_TRUE(sim::writeOutputFile((folder_ / "link.json").string(), "new", &error)) << error;
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.json"));
    EXPECT_EQ(readFile(target_), "new");
    EXPECT_EQ(fs::status(target_).permissions(), fs::perms(0640));
    // The link points at itself, so following it never reaches a file and the write must give up
    // with an error.
    fs::create_symlink("loop.json", folder_ / "loop.json");
    EXPECT_FALSE(sim::writeOutputFile((folder_ / "loop.json").string(), "x", &error));
    EXPECT_NE(error.find("too many levels of symbolic links"), std::string::npos) << error;
    EXPECT_FALSE(sim::writeOutputFile("/dev/null", "x", &error));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
}
#endif

}  // namespace
