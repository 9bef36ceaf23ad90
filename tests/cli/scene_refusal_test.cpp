// Hostile scene files through the built fennrake-host, end to end: each is refused with exit
// status 2 and one line naming the file and the place, within a time bound (no crash, no hang,
// no abort), and the --out file is never written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/host.h"

// Drives a table of scene files through a separate host process and checks what comes back. A row
// holds either the text of a scene, which the test writes to disk, or the path of something
// already there, and an empty expected message turns the row into one that must succeed. Small
// builders produce the large or repetitive texts. The rows share one temporary folder and the same
// file names, so each row's output and scene are removed before the next one runs; otherwise a
// leftover out.json would be taken for the next row's result.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    std::string status;  // "exit N", "signal N" or "timed out"
    std::string err;
};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs fennrake-host in `folder` with stdout discarded, and stops it after `limit`.
Outcome runHost(const std::vector<std::string>& arguments, const fs::path& folder,
                std::chrono::seconds limit) {
    // The host is expected in the same directory as the module, and posix_spawn takes this path as
    // it is, with no search of PATH.
    const std::string program =
        (fs::path(sim::defaultModulePath()).parent_path() / "fennrake-host").string();
    // Every run uses this one name; O_TRUNC below clears whatever an earlier run left, such as
    // after a timeout, where the file is not removed.
    const fs::path errFile = folder / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added, so both opens come before the change of
    // directory. The program is executed after all of them, so a relative program path would be
    // looked up from `folder`, as are the relative file names in `arguments`.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The pointers borrow from `program` and `arguments`, which must stay alive and unchanged
    // until posix_spawn returns. The casts are there because its signature wants char*.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // The list has no count; this null pointer is what ends it.
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns the error number itself, 0 for success, and does not report through
    // errno.
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With no child there is nothing to wait for. "not started" equals neither of the statuses the
    // test expects, so the row fails.
    if (spawned != 0) {
        return {"not started", ""};
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, 0 means the child is still running; its pid comes back once it has ended, and
    // `status` is filled in.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows ends soon;
            // it also reaps the child, which would otherwise stay behind as a zombie.
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return {"timed out", readFile(errFile)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Outcome outcome;
    // Stopped children are not reported without WUNTRACED, so a child that did not exit was ended
    // by a signal. On Linux an abort reads "signal 6", which keeps a crash distinct from a refusal
    // with status 2.
    outcome.status = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                       : "signal " + std::to_string(WTERMSIG(status));
    outcome.err = readFile(errFile);
    fs::remove(errFile);
    return outcome;
}

std::string repeat(const std::string& part, size_t times) {
    std::string text;
    text.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

// One object and `bones` bones that it owns.
std::string bonesOfOneObject(size_t bones) {
    std::string text = R"({"frameRate": 30, "items": [{"kind": "object", "name": "Body"})";
    // The object is items[0], so bone b0 is items[1] and bone number n is items[n]. With 4,096
    // bones the one too many is b4095 at items[4096], the place the refusal must name.
    for (size_t i = 0; i < bones; ++i) {
        text += R"(, {"kind": "bone", "owner": "Body", "name": "b)" + std::to_string(i) + "\"}";
    }
    return text + "]}";
}

// `objects` objects, then a bone owned by the last of them.
std::string boneOfObjectNumber(size_t objects) {
    std::string text = R"({"frameRate": 30, "items": [)";
    for (size_t i = 0; i < objects; ++i) {
        text += (i == 0 ? "" : ", ") + std::string(R"({"kind": "object", "name": "o)") +
                std::to_string(i) + "\"}";
    }
    // `objects` must be at least 1, as 0 - 1 wraps round in size_t. For 65,536 objects the names
    // run from o0 to o65535, and the bone stands at items[65536] with owner o65535; for 65,535 the
    // owner is o65534, the last one allowed.
    return text + R"(, {"kind": "bone", "name": "B", "owner": "o)" + std::to_string(objects - 1) +
           "\"}]}";
}

struct Refusal {
    const char* name;
    std::string scene;  // the file's text; empty: `path` names what is given as --scene
    std::string path;
    std::string expected;  // part of the one line on stderr; empty: the legal side of a limit,
                           // read and run (exit 0, --out written)
};

// A scene of one bone (under object A) with `fields` added to the bone, and `top` at the top.
std::string boneScene(const std::string& fields, const std::string& top = "") {
    // `top` goes in front of "items" and must bring its own trailing comma, as in "build": 0,
    // while `fields` comes without one because the comma is added here. The bone is the second
    // item, so messages about its fields name items[1].
    return R"({"frameRate": 30, )" + top +
           R"( "items": [{"kind": "object", "name": "A"}, {"kind": "bone", "name": "B", "owner": "A")" +
           (fields.empty() ? "" : ", " + fields) + "}]}";
}

std::vector<Refusal> refusals() {
    // The column expected below follows from this text. The 26 characters before the first bracket
    // put it in column 27, and the enclosing object is already level 1, so the 256th bracket opens
    // level 257, in column 27 + 255 = 282.
    const std::string deep = repeat("[", 60000) + repeat("]", 60000);
    // Rows whose bytes include NUL pass an explicit length to std::string, since a plain literal
    // would be cut at the first NUL; the length must change with the bytes. The two frame rate
    // rows overflow a double (about 1.8e308) at different steps: 1 / 1e-310 is already infinite,
    // while 1 / 1e-300 is finite and only 2000000000 times it, 2e309, is not.
    return {
        {"nesting 60,000 deep", R"({"frameRate":30,"comment":)" + deep + R"(,"items":[]})", "",
         "scene.json: line 1, column 282: arrays and objects nested deeper than 256 levels"},
        {"objects nested 10,000 deep",
         R"({"frameRate":30,"items":[],"comment":)" + repeat(R"({"a":)", 10000) + "1" +
             repeat("}", 10000) + "}",
         "", "nested deeper than 256 levels"},
        {"duplicate channel",
         R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "channels": {"X": [{"frame": 0, "value": 1}, {"frame": 10, "value": 2}], "X": [{"frame": 20, "value": 3}]}}]})",
         "", "scene.json: items[0].channels.X: given twice"},
        {"duplicate frameRate", R"({"frameRate": 30, "items": [], "frameRate": 24})", "",
         "scene.json: frameRate: given twice"},
        {"duplicate member inside a comment",
         R"({"frameRate": 30, "items": [], "comment": {"note": 1, "note": 2}})", "",
         "scene.json: comment.note: given twice"},
        {"4,096 bones on one object", bonesOfOneObject(4096), "",
         "scene.json: items[4096]: cannot be added: object 'Body' would have more than 4,095 "
         "bones"},
        {"a bone of the 65,536th object", boneOfObjectNumber(65536), "",
         "scene.json: items[65536]: cannot be added: its owner 'o65535' comes after the first "
         "65,535 objects"},
        // Each limit from both sides: the largest (or smallest) legal value, and one past it.
        {"4,095 bones on one object", bonesOfOneObject(4095), "", ""},
        {"a bone of the 65,535th object", boneOfObjectNumber(65535), "", ""},
        {"build 4095", boneScene("", R"("build": 4095,)"), "", ""},
        {"build 0", boneScene("", R"("build": 0,)"), "", ""},
        {"build 4096", boneScene("", R"("build": 4096,)"), "",
         "scene.json: build: the build number must be 0 to 4095"},
        {"build -1", boneScene("", R"("build": -1,)"), "",
         "scene.json: build: the build number must be 0 to 4095"},
        {"three numbers of initialPosition", boneScene(R"("initialPosition": [1, 2, 3])"), "", ""},
        {"four numbers of initialPosition", boneScene(R"("initialPosition": [1, 2, 3, 4])"), "",
         "scene.json: items[1].initialPosition: expected an array of 3 numbers, found 4 elements"},
        {"two numbers of initialPosition", boneScene(R"("initialPosition": [1, 2])"), "",
         "scene.json: items[1].initialPosition: expected an array of 3 numbers, found 2 elements"},
        {"four numbers of initialRotation", boneScene(R"("initialRotation": [1, 2, 3, 4])"), "",
         "scene.json: items[1].initialRotation: expected an array of 3 numbers, found 4 elements"},
        {"four key parameters",
         boneScene(R"("channels": {"X": [{"frame": 0, "value": 1, "params": [0, 0, 0, 0]}]})"), "",
         ""},
        {"five key parameters",
         boneScene(R"("channels": {"X": [{"frame": 0, "value": 1, "params": [0, 0, 0, 0, 0]}]})"),
         "", "expected an array of 4 numbers, found 5 elements"},
        {"three key parameters",
         boneScene(R"("channels": {"X": [{"frame": 0, "value": 1, "params": [0, 0, 0]}]})"), "",
         "expected an array of 4 numbers, found 3 elements"},
        {"a preview range of three", boneScene("", R"("previewRange": [0, 10, 20],)"), "",
         "scene.json: previewRange: expected an array of 2 numbers, found 3 elements"},
        {"a desktop of one", boneScene("", R"("desktop": [640],)"), "",
         "scene.json: desktop: expected an array of 2 numbers, found 1 elements"},
        {"frame rate with no finite frame time", R"({"frameRate": 1e-310, "items": []})", "",
         "scene.json: frameRate: the frame rate is too small"},
        {"frame time beyond a double",
         R"({"frameRate": 1e-300, "items": [{"kind": "object", "name": "A", "channels": {"X": [{"frame": 2000000000, "value": 1}]}}]})",
         "",
         "scene.json: items[0].channels.X[0].frame: the time of frame 2000000000 is not finite"},
        {"NUL in an item name",
         R"({"frameRate": 30, "items": [{"kind": "object", "name": "A\u0000B"}]})", "",
         "scene.json: items[0].name: a name must not hold a NUL character"},
        {"NUL in an owner name",
         R"({"frameRate": 30, "items": [{"kind": "object", "name": "A"}, {"kind": "bone", "name": "B", "owner": "A\u0000"}]})",
         "", "scene.json: items[1].owner: a name must not hold a NUL character"},
        // A lone low surrogate would pass reading and make every write fail.
        {"a lone low surrogate in a name",
         R"({"frameRate": 30, "items": [{"kind": "object", "name": "A\uDC00"}]})", "",
         "scene.json: items[0].name: a lone UTF-16 surrogate"},
        {"a lone high surrogate in a name",
         R"({"frameRate": 30, "items": [{"kind": "object", "name": "A\uD800"}]})", "",
         "scene.json: line 1, column 58: syntax error: invalid UTF-16 surrogate pair"},
        // Files that are no JSON text say what they are.
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF{\"frameRate\": 30, \"items\": []}", "",
         "scene.json: line 1, column 1: the file begins with a UTF-8 byte order mark (BOM)"},
        {"UTF-16 with a byte order mark", std::string("\xFF\xFE{\0}\0", 6), "",
         "scene.json: line 1, column 1: the file is UTF-16 (or UTF-32) text"},
        {"UTF-16 without one", std::string("{\0\"\0", 4), "",
         "scene.json: line 1, column 1: the file is UTF-16 (or UTF-32) text"},
        {"a PNG image", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "",
         "scene.json: line 1, column 1: the file is a PNG image, not a JSON scene file"},
        // A whole number may be written 20.0; 20.5 is not one.
        {"a frame that is not a whole number",
         R"({"frameRate": 30, "items": [{"kind": "object", "name": "A", "channels": {"X": [{"frame": 20.5, "value": 1}]}}]})",
         "",
         "scene.json: items[0].channels.X[0].frame: expected an integer, found 20.5, which is not "
         "a whole number"},
        {"a current frame that is not a whole number",
         R"({"frameRate": 30, "currentFrame": 2.5e0, "items": []})", "",
         "scene.json: currentFrame: expected an integer, found 2.5e0, which is not a whole number"},
        {"a folder", "", "folder", "folder: is a folder, not a file"},
        {"an endless device", "", "/dev/zero", "/dev/zero: line 1, column 1: syntax error: a NUL"},
        {"a file over 1 GiB", "", "huge.json",
         "huge.json: the file is larger than 1 GiB: not read"},
    };
}

TEST(SceneRefusal, HostileFilesExitWithTwoAndOneLineAndWriteNothing) {
    // The process id keeps test processes running at the same time out of each other's folder; ids
    // are reused, so a leftover folder of that name is cleared first.
    const fs::path folder =
        fs::temp_directory_path() / ("fennrake-scene-refusal-" + std::to_string(getpid()));
    fs::remove_all(folder);
    // Creates the working folder and, inside it, the directory that the "a folder" row passes as
    // its scene.
    fs::create_directories(folder / "folder");
    {
        // Sparse: no disk space is used for the size.
        std::ofstream(folder / "huge.json", std::ios::binary) << "{";
        // One byte past the limit: 2^30 + 1 = 1,073,741,825. The temporary stream above is closed
        // at the end of its statement, so its brace is on disk before the size changes.
        fs::resize_file(folder / "huge.json", (uintmax_t{1} << 30) + 1);
    }
    for (const Refusal& refusal : refusals()) {
        SCOPED_TRACE(refusal.name);
        std::string scene = refusal.path;
        if (scene.empty()) {
            scene = "scene.json";
            // The stream is a temporary, flushed and closed at the end of this statement, before
            // the host opens the file.
            std::ofstream(folder / scene, std::ios::binary) << refusal.scene;
        }
        const bool legal = refusal.expected.empty();
        // Scene and output are given as relative names, which resolve because the child runs in
        // `folder`; that is also why the expected messages start with plain "scene.json". A run
        // that reaches the 60 seconds reports "timed out" and fails either branch.
        const Outcome outcome =
            runHost({"run", sim::defaultModulePath(), "--scene", scene, "--command",
                     "Reset_Position", "--out", "out.json", "--select", "id:0x10000001"},
                    folder, std::chrono::seconds(60));
        if (legal) {
            EXPECT_EQ(outcome.status, "exit 0") << outcome.err;
            // A legal scene must not even cause a warning.
            EXPECT_EQ(outcome.err, "");
            EXPECT_TRUE(fs::exists(folder / "out.json"));
            fs::remove(folder / "out.json");
            fs::remove(folder / "scene.json");
            continue;
        }
        EXPECT_EQ(outcome.status, "exit 2") << outcome.err;
        // The first newline must be the last character, which means exactly one finished line.
        // Empty output would pass here too, as npos equals 0 - 1 in size_t; the prefix check that
        // follows rules it out.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // prefix.
        EXPECT_EQ(outcome.err.rfind("fennrake-host: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(refusal.expected), std::string::npos) << outcome.err;
        EXPECT_FALSE(fs::exists(folder / "out.json"));
        fs::remove(folder / "out.json");  // so that one slip fails its own row only
        // Rows that name a path wrote no scene.json; fs::remove just returns false for a file that
        // does not exist.
        fs::remove(folder / "scene.json");
    }
    fs::remove_all(folder);
}

}  // namespace
