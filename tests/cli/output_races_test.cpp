// What becomes of the outputs when something happens while fennrake-host runs: it is
// interrupted, its second output cannot replace its target, the checked folder is swapped for
// another, or another run (or program) works on the same scene. Each case runs the program and
// acts on it at a known point: a run reads its dialog script from a FIFO, so it waits there,
// past the checks of its outputs, until the test has done its part.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/cli/program.h"
#include "tests/output_scenes.h"

namespace {

using namespace cli_test;

// Short marker contents for targets that exist beforehand. A comparison with it for equality shows
// that a failed run left the old file untouched.
const char* const kOld = "{\"old\": true}\n";
// The whole script is 58 bytes, so HeldScript::release can hand it to the FIFO in a single write.
const char* const kSetValue = "choose mode 1\ntype Frame 20\nset A H on\nvalue H 45\nconfirm\n";

// Lists direct children only, so a folder such as out.svg counts as one name whatever it holds.
// The names are sorted because directory_iterator gives them in no fixed order, and the tests
// compare whole lists.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

class OutputRaces : public FennrakeHost {
  protected:
    // The script name goes through unchanged. The tests pass the bare name script.fifo, which
    // works because startProgram makes folder_ the child's working directory.
    std::vector<std::string> setValueRun(const std::string& scene, const std::string& script,
                                         const std::vector<std::string>& more) const {
        std::vector<std::string> arguments = {"run",      module_, "--scene",   scene,
                                              "--select", "Arm_L", "--command", "Tallimorph",
                                              "--dialog", script};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
};

TEST_F(OutputRaces, AnInterruptedRunRemovesItsTemporaryFileAndSaysNothingWasWritten) {
    // A large scene takes longer to write, which widens the time in which the loop below can see
    // the temporary file.
    writeFile(folder_ / "large.json", test_scenes::largeScene());
    struct Case {
        int signal;
        const char* name;
        int status;
    };
    // The expected status is 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15
    // and gives 143, SIGHUP is 1 and gives 129.
    for (const Case& c : {Case{SIGINT, "SIGINT", 130}, Case{SIGTERM, "SIGTERM", 143},
                          Case{SIGHUP, "SIGHUP", 129}}) {
        SCOPED_TRACE(c.name);
        writeFile(folder_ / "out.json", kOld);
        // The signal goes in while the temporary file is being written; a run that finished
        // before it was seen is tried again.
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            const Started run =
                startProgram({"run", module_, "--scene", "large.json", "--select", "O7", "--frame",
                              "3", "--command", "Reset_Position", "--out", "out.json"},
                             folder_, "-run");
            // Polls until the temporary file shows up or the run ends. exited() does not reap the
            // child, so waitForProgram can still collect its status afterwards.
            while (!caught && !exited(run)) {
                for (const std::string& name : entries(folder_)) {
                    // rfind with position 0 is a prefix test: it matches .out.json. followed by
                    // anything, but not out.json itself.
                    if (name.rfind(".out.json.", 0) == 0) {
                        caught = true;
                    }
                }
                if (!caught) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            if (caught) {
                // The child has not been waited for yet, so its process id cannot have passed to
                // another process, even if it ended a moment ago.
                kill(run.pid, c.signal);
            }
            const Result result = waitForProgram(run);
            if (!caught) {
                // The run finished unseen and may have replaced out.json, so the old contents go
                // back before the next of up to five attempts.
                writeFile(folder_ / "out.json", kOld);
                continue;
            }
            EXPECT_EQ(result.status, c.status) << result.err;
            EXPECT_EQ(result.err, "fennrake-host: interrupted (" + std::string(c.name) +
                                      "); nothing was written\n");
            EXPECT_EQ(readFile(folder_ / "out.json"), kOld);
            // waitForProgram has already deleted the files that captured the run's output, so a
            // third name here would be something the run left behind.
            EXPECT_EQ(entries(folder_), (std::vector<std::string>{"large.json", "out.json"}));
        }
        EXPECT_TRUE(caught) << "no run was caught writing its output";
    }
}

TEST_F(OutputRaces, OutputsReplaceTheirTargetsAllOrNone) {
    writeFile(folder_ / "out.json", kOld);
    writeFile(folder_ / "out.svg", kOld);
    // The FIFO has to exist before the program starts, or the run would find no script to open.
    HeldScript script(folder_ / "script.fifo");
    const Started run = startProgram(
        setValueRun(rig_, "script.fifo",
                    {"--out", "out.json", "--dialog-svg", "out.svg", "--report", "json"}),
        folder_);
    ASSERT_TRUE(script.waitForReader(run));
    // The drawing's target becomes a folder after the check: its rename fails, after the
    // scene's went through.
    fs::remove(folder_ / "out.svg");
    // A file cannot be renamed over a folder, and the inner folder keeps out.svg from being empty,
    // so removing it as an empty folder would fail too.
    fs::create_directories(folder_ / "out.svg/inside");
    script.release(kSetValue);
    const Result result = waitForProgram(run);
    EXPECT_EQ(result.status, 5) << result.err;
    EXPECT_NE(result.err.find("fennrake-host: --dialog-svg: out.svg: cannot replace it: "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("; nothing was written\n"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(folder_ / "out.json"), kOld);  // put back
    // The JSON report still arrives on standard output after the failure, and it must not list the
    // scene that was put back.
    EXPECT_EQ(nlohmann::json::parse(result.out)["written"], nlohmann::json::array());
    // script.fifo stays in the list because HeldScript closes its end but does not delete the
    // FIFO.
    EXPECT_EQ(entries(folder_), (std::vector<std::string>{"out.json", "out.svg", "script.fifo"}));
}

TEST_F(OutputRaces, TheFolderCheckedIsTheFolderWritten) {
    fs::create_directories(folder_ / "chosen");
    fs::create_directories(folder_ / "elsewhere");
    HeldScript script(folder_ / "script.fifo");
    const Started run =
        startProgram(setValueRun(rig_, "script.fifo", {"--out", "chosen/out.json"}), folder_);
    ASSERT_TRUE(script.waitForReader(run));
    // A rename keeps the folder itself and changes only its name. A run holding on to the checked
    // folder ends up in moved, while one that looked up chosen/out.json again would follow the new
    // link into elsewhere.
    fs::rename(folder_ / "chosen", folder_ / "moved");
    fs::create_directory_symlink("elsewhere", folder_ / "chosen");
    script.release(kSetValue);
    const Result result = waitForProgram(run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(entries(folder_ / "elsewhere").empty());
    // The exact list also shows that no temporary file stayed beside the output.
    EXPECT_EQ(entries(folder_ / "moved"), std::vector<std::string>{"out.json"});
    EXPECT_NE(readFile(folder_ / "moved/out.json").find("fennrake-scene"), std::string::npos);
}

TEST_F(OutputRaces, TwoRunsOnOneSceneLoseNeitherRunsKeys) {
    // Whether two runs overlap depends on timing, so ten pairs are tried, each on a fresh copy of
    // the scene.
    for (int pair = 0; pair < 10; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        const fs::path scene = folder_ / ("scene" + std::to_string(pair) + ".json");
        fs::copy_file(rig_, scene);
        // The tag keeps the captured output of the two runs in separate files. Both run in
        // folder_, so with one tag they would write over each other's stdout and stderr.
        const auto start = [&](const char* item, const char* frame, const char* tag) {
            return startProgram(
                {"run", module_, "--scene", scene.string(), "--select", item, "--frame", frame,
                 "--command", "Reset_Position", "--out", scene.string(), "--quiet"},
                folder_, tag);
        };
        const Started first = start("Hand_L", "17", "-first");
        // Started before the first is waited for, so that the two can overlap.
        const Started second = start("Hand_R", "19", "-second");
        const Result one = waitForProgram(first);
        const Result two = waitForProgram(second);
        // Read once both have ended, so one text is checked for both keys. If both runs report 0,
        // it must hold Hand_L at 17 and Hand_R at 19; a run that saved over the other's result
        // from an older reading would drop one.
        const std::string text = readFile(scene);
        for (const auto& [result, item, frame] :
             {std::tuple(one, "Hand_L", 17), std::tuple(two, "Hand_R", 19)}) {
            // Refused (5), or done with its keys kept.
            EXPECT_TRUE(result.status == 0 || result.status == 5) << result.err;
            if (result.status == 0) {
                EXPECT_TRUE(test_scenes::hasKey(text, item, frame)) << item << " lost its key";
            } else {
                EXPECT_NE(result.err.find("another run is changing this file"), std::string::npos)
                    << result.err;
            }
        }
    }
}

TEST_F(OutputRaces, ASceneLockedByAnotherRunIsNotReplaced) {
    fs::copy_file(rig_, folder_ / "scene.json");
    // flock needs no write access, so a read-only descriptor can hold the exclusive lock. The lock
    // belongs to this particular opening of the file, so it conflicts with a lock the program asks
    // for through its own.
    const int held = open((folder_ / "scene.json").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const Result result =
        run({"run", module_, "--scene", "scene.json", "--select", "Hand_L", "--frame", "17",
             "--command", "Reset_Position", "--out", "scene.json"});
    // Closed only after the run has ended, because closing the descriptor gives up the lock.
    close(held);
    EXPECT_EQ(result.status, 5) << result.err;
    EXPECT_EQ(result.err,
              "fennrake-host: --out: scene.json: another run is changing this file (it is "
              "locked); nothing was written\n");
    EXPECT_EQ(readFile(folder_ / "scene.json"), readFile(rig_));
}

TEST_F(OutputRaces, ASceneChangedSinceItWasReadIsNotReplaced) {
    fs::copy_file(rig_, folder_ / "scene.json");
    HeldScript script(folder_ / "script.fifo");
    // The step names the FIFO as its dialog script, so the batch is held at that step while the
    // test changes the scene.
    writeFile(folder_ / "steps.txt", "Tallimorph --select Arm_L --dialog script.fifo\n");
    const Started run = startProgram(
        {"batch", module_, "--scene", "scene.json", "--steps", "steps.txt", "--out", "scene.json"},
        folder_);
    // A batch reads its scene before the steps' scripts: another program saves the scene now.
    ASSERT_TRUE(script.waitForReader(run));
    // The added space leaves the JSON valid but makes the file differ from the one read, and lets
    // the last check tell this version from the original rig.
    const std::string theirs = readFile(rig_) + " ";
    writeFile(folder_ / "scene.json.new", theirs);
    // Saving beside the scene and renaming puts a different file under the same name in one step,
    // so the run cannot meet a half-written scene.
    fs::rename(folder_ / "scene.json.new", folder_ / "scene.json");
    script.release(kSetValue);
    const Result result = waitForProgram(run);
    EXPECT_EQ(result.status, 5) << result.err;
    EXPECT_NE(result.err.find("fennrake-host: --out: scene.json: it was changed by another "
                              "program since this run read it"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(folder_ / "scene.json"), theirs);
    EXPECT_EQ(entries(folder_),
              (std::vector<std::string>{"scene.json", "script.fifo", "steps.txt"}));
}

}  // namespace
