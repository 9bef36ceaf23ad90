// Every output path is checked before any work and written safely: each case of the table runs
// fennrake-host end to end and checks the exit status, standard error and the files.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/program.h"

namespace {

using namespace cli_test;

// Neither the scene marker nor an item name occurs in it, so holdsTheChangedScene cannot take it
// for a result.
const char* const kOld = "{\"old\": true}\n";

// A tmpfs of one page mounted on a folder for one test, unmounted when it goes.
struct SmallDisk {
    // A failed mount is recorded, not thrown, so that the test can skip with the reason.
    explicit SmallDisk(const fs::path& at) : path(at) {
        // The mount point has to exist before mount is called.
        fs::create_directories(at);
        mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4k") == 0;
        // errno is read straight after mount, before another call can change it.
        reason = mounted ? "" : std::strerror(errno);
    }
    ~SmallDisk() {
        // Without a mount there is nothing to undo. When there is one, it has to go before the
        // fixture's TearDown deletes the folder, since a mount point cannot be removed while in
        // use.
        if (mounted) {
            umount(path.c_str());
        }
    }
    fs::path path;
    bool mounted = false;
    std::string reason;
};

// One row of the table. The rows are filled in by position, so a new field belongs at the end with
// a default, or the values of existing rows shift.
struct OutputCase {
    const char* name;
    // Prepares the folder and gives the command line (after the program's name).
    std::function<std::vector<std::string>(const fs::path& folder, const std::string& module,
                                           const std::string& rig)>
        prepare;
    // In this table 2 stands for a path refused before the run, 5 for a write that failed after
    // it, and 0 for success.
    int status;
    // A text that is not empty is searched for anywhere in standard error, while "" demands that
    // nothing at all was printed.
    const char* err;  // part of standard error; "" for none at all
    // Checks the folder afterwards.
    std::function<void(const fs::path& folder, const Result& result)> check;
    bool needsUnprivileged = false;  // root writes into read-only folders anyway
    bool needsSmallDisk = false;
    // In bytes, handed to runProgram; 0 leaves the limit as it is.
    long fileSizeLimit = 0;
};

// GoogleTest names a case by this (not by its bytes).
void PrintTo(const OutputCase& output, std::ostream* out) {
    *out << output.name;
}

// A successful run of "1: Set Value" with the outputs given.
std::vector<std::string> setValueRun(const fs::path& folder, const std::string& module,
                                     const std::string& rig,
                                     const std::vector<std::string>& outputs) {
    // Written into the case's folder, which is why script.txt appears in the file lists that the
    // checks expect. The command line names it relative to that folder.
    writeFile(folder / "script.txt",
              "choose mode 1\ntype Frame 20\nset A H on\nvalue H 45\n"
              "confirm\n");
    std::vector<std::string> arguments = {"run",      module,      "--scene",   rig,
                                          "--select", "Arm_L",     "--command", "Tallimorph",
                                          "--dialog", "script.txt"};
    arguments.insert(arguments.end(), outputs.begin(), outputs.end());
    return arguments;
}

// Shows that a scene was written, not that its values changed: an untouched copy of the rig could
// pass as well. SameFileAsTheScene therefore also compares with the original.
bool holdsTheChangedScene(const std::string& text) {
    return text.find("fennrake-scene") != std::string::npos &&
           text.find("\"Arm_L\"") != std::string::npos && text != kOld;
}

// Goes into subfolders and lists the folders too, with paths relative to the start, such as
// real/new.json. Links to folders are listed but not entered.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        found.push_back(entry.path().lexically_relative(folder).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

const std::vector<OutputCase>& outputCases() {
    // Built on the first call and kept, so the reference returned stays valid for the rest of the
    // program.
    static const std::vector<OutputCase> cases = {
        {"MissingFolder",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             return setValueRun(f, m, r, {"--out", "nodir/x.json"});
         },
         2, "fennrake-host: --out: nodir/x.json: the folder 'nodir' does not exist\n",
         [](const fs::path& f, const Result& result) {
             EXPECT_EQ(result.out, "");  // checked before the run: no report
             EXPECT_EQ(names(f), std::vector<std::string>{"script.txt"});
         }},
        {"ReadOnlyFolder",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             fs::create_directory(f / "ro");
             writeFile(f / "ro/out.json", kOld);
             // The folder is closed only after out.json is in it, because an ordinary user could
             // not create the file afterwards.
             fs::permissions(f / "ro", fs::perms(0555));
             return setValueRun(f, m, r, {"--out", "ro/out.json"});
         },
         2, "fennrake-host: --out: ro/out.json: the folder 'ro' cannot be written",
         [](const fs::path& f, const Result& result) {
             EXPECT_EQ(result.out, "");
             EXPECT_EQ(readFile(f / "ro/out.json"), kOld);
         },
         true},
        {"SymbolicLink",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             fs::create_directory(f / "real");
             writeFile(f / "real/target.json", kOld);
             fs::create_symlink("real/target.json", f / "out.json");
             // This link points to a file that does not exist yet. The run has to create
             // real/new.json through it, not put a plain file in place of the link.
             fs::create_symlink("real/new.json", f / "dangling.json");
             return setValueRun(f, m, r, {"--out", "out.json", "--dialog-svg", "dangling.json"});
         },
         0, "",
         [](const fs::path& f, const Result&) {
             EXPECT_TRUE(fs::is_symlink(f / "out.json"));
             EXPECT_EQ(fs::read_symlink(f / "out.json"), "real/target.json");
             EXPECT_TRUE(holdsTheChangedScene(readFile(f / "real/target.json")));
             EXPECT_TRUE(fs::is_symlink(f / "dangling.json"));
             // The drawing has a .json name here, so its contents follow from the option and not
             // from the extension.
             EXPECT_NE(readFile(f / "real/new.json").find("<svg"), std::string::npos);
             EXPECT_EQ(names(f), (std::vector<std::string>{"dangling.json", "out.json", "real",
                                                           "real/new.json", "real/target.json",
                                                           "script.txt"}));
         }},
        // A chain of relative links across folders: each link's target is read from the link's
        // own folder (b/real/, not a/real/ beside the path given), and the file at the end of
        // the chain is written; the decoy where a wrong reading would land stays as it was.
        {"LinkChainAcrossFolders",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             // With a/real present, a link read from the wrong folder would not fail on a missing
             // folder but would quietly overwrite the decoy.
             fs::create_directories(f / "a/real");
             fs::create_directories(f / "b/real");
             writeFile(f / "a/real/target.json", kOld);
             writeFile(f / "b/real/target.json", kOld);
             // Traced: a/out.json leads to ../b/link.json, which from a/ is b/link.json; that
             // leads to real/target.json, which from b/ is b/real/target.json.
             fs::create_symlink("../b/link.json", f / "a/out.json");
             fs::create_symlink("real/target.json", f / "b/link.json");
             return setValueRun(f, m, r, {"--out", "a/out.json"});
         },
         0, "",
         [](const fs::path& f, const Result&) {
             EXPECT_TRUE(holdsTheChangedScene(readFile(f / "b/real/target.json")));
             EXPECT_EQ(readFile(f / "a/real/target.json"), kOld);
             EXPECT_EQ(fs::read_symlink(f / "a/out.json"), "../b/link.json");
             EXPECT_EQ(fs::read_symlink(f / "b/link.json"), "real/target.json");
             EXPECT_EQ(names(f), (std::vector<std::string>{
                                     "a", "a/out.json", "a/real", "a/real/target.json", "b",
                                     "b/link.json", "b/real", "b/real/target.json", "script.txt"}));
         }},
        {"ModeIsKept",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             writeFile(f / "out.json", kOld);
             // 0600 differs from what a new file gets under a usual umask, so a replacement made
             // with default permissions would be noticed.
             fs::permissions(f / "out.json", fs::perms(0600));
             return setValueRun(f, m, r, {"--out", "out.json", "--dialog-svg", "new.svg"});
         },
         0, "",
         [](const fs::path& f, const Result&) {
             EXPECT_EQ(fs::status(f / "out.json").permissions(), fs::perms(0600));
             EXPECT_TRUE(holdsTheChangedScene(readFile(f / "out.json")));
             // The umask can be read only by setting it, so it is put back at once. The child
             // inherits it: with a mask of 022 the new drawing must have mode 0644.
             const mode_t mask = umask(0);
             umask(mask);
             EXPECT_EQ(fs::status(f / "new.svg").permissions(), fs::perms(0666 & ~mask));
         }},
        {"ReadOnlyTargetIsRefused",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             writeFile(f / "out.json", kOld);
             // The folder stays writable, so a rename over this file would succeed; the refusal
             // has to come from looking at the file's own mode. The row is not marked
             // needsUnprivileged, so root must be refused as well.
             fs::permissions(f / "out.json", fs::perms(0444));
             return setValueRun(f, m, r, {"--out", "out.json"});
         },
         2, "fennrake-host: --out: out.json: is read-only (give --force to replace it)\n",
         [](const fs::path& f, const Result& result) {
             EXPECT_EQ(result.out, "");  // refused before the run
             EXPECT_EQ(readFile(f / "out.json"), kOld);
             EXPECT_EQ(names(f), (std::vector<std::string>{"out.json", "script.txt"}));
         }},
        {"ReadOnlyTargetWithForce",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             writeFile(f / "out.json", kOld);
             fs::permissions(f / "out.json", fs::perms(0444));
             return setValueRun(f, m, r, {"--out", "out.json", "--force"});
         },
         0, "",
         [](const fs::path& f, const Result&) {
             EXPECT_TRUE(holdsTheChangedScene(readFile(f / "out.json")));
             // Forcing the write replaces the contents but keeps the read-only mode.
             EXPECT_EQ(fs::status(f / "out.json").permissions(), fs::perms(0444));
         }},
        {"HardLinkedTargetIsNamed",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             writeFile(f / "out.json", kOld);
             // Two names now share one file. Putting a new file under out.json separates them, so
             // other-name.json keeps the old contents and the run has to say so, though it
             // succeeds.
             fs::create_hard_link(f / "out.json", f / "other-name.json");
             return setValueRun(f, m, r, {"--out", "out.json"});
         },
         0,
         "fennrake-host: note: --out: out.json had 1 other name (hard links): only this name "
         "has the new contents, the other keeps the old ones\n",
         [](const fs::path& f, const Result&) {
             EXPECT_TRUE(holdsTheChangedScene(readFile(f / "out.json")));
             EXPECT_EQ(readFile(f / "other-name.json"), kOld);
         }},
        {"DevicePath",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             // /dev/null exists and can be written, so what counts is its kind: replacing a device
             // by a regular file would break it for everyone.
             return setValueRun(f, m, r, {"--out", "/dev/null"});
         },
         2, "fennrake-host: --out: /dev/null: is not a regular file",
         [](const fs::path& f, const Result& result) {
             EXPECT_EQ(result.out, "");
             EXPECT_EQ(names(f), std::vector<std::string>{"script.txt"});
         }},
        {"DevStdoutIsStandardOutput",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             // startProgram sends standard output to a file, so /dev/stdout leads to a regular
             // file here and a check of the file kind alone would let it be replaced.
             return setValueRun(f, m, r, {"--out", "/dev/stdout"});
         },
         0, "Outcome: 0 (success)",
         [](const fs::path& f, const Result& result) {
             // Standard output is a file here: it receives the scene and is not replaced.
             EXPECT_TRUE(holdsTheChangedScene(result.out));
             EXPECT_EQ(names(f), std::vector<std::string>{"script.txt"});
         }},
        {"AStreamLink",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             // Descriptor 2 is the captured standard error, also a regular file, yet this path is
             // refused where /dev/stdout is accepted.
             return setValueRun(f, m, r, {"--out", "/dev/fd/2"});
         },
         2, "fennrake-host: --out: /dev/fd/2: names an open stream of this program",
         [](const fs::path&, const Result& result) { EXPECT_EQ(result.out, ""); }},
        {"AFolder",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             fs::create_directory(f / "sub");
             return setValueRun(f, m, r, {"--out", "sub"});
         },
         2, "fennrake-host: --out: sub: is a folder\n",
         [](const fs::path&, const Result& result) { EXPECT_EQ(result.out, ""); }},
        {"DashIsStandardOutput",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             return setValueRun(f, m, r, {"--out", "-"});
         },
         0, "Outcome: 0 (success)",  // the report goes to standard error
         [](const fs::path& f, const Result& result) {
             EXPECT_TRUE(holdsTheChangedScene(result.out));
             // Scene and report must not mix, or a program reading the scene from a pipe would
             // meet text that is not JSON.
             EXPECT_EQ(result.out.find("Outcome"), std::string::npos);
             EXPECT_FALSE(fs::exists(f / "-"));
         }},
        {"SameFileAsTheScene",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             fs::copy_file(r, f / "scene.json");
             // The scene is given by its full path and the output by its bare name, so the two
             // spellings have to be recognised as one file. Writing a scene over itself is
             // allowed.
             return setValueRun(f, m, (f / "scene.json").string(), {"--out", "scene.json"});
         },
         0, "",
         [](const fs::path& f, const Result&) {
             const std::string text = readFile(f / "scene.json");
             EXPECT_TRUE(holdsTheChangedScene(text));
             EXPECT_NE(text, readFile(kSource + "/examples/rig.json"));
         }},
        {"DrawingOverTheScene",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             fs::copy_file(r, f / "scene.json");
             // The same two spellings, but a drawing in place of the scene would destroy the
             // input, so this is refused.
             return setValueRun(f, m, (f / "scene.json").string(), {"--dialog-svg", "scene.json"});
         },
         2, "fennrake-host: --dialog-svg would write over the --scene file",
         [](const fs::path& f, const Result&) {
             EXPECT_EQ(readFile(f / "scene.json"), readFile(kSource + "/examples/rig.json"));
         }},
        {"FullDisk",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             // disk is already mounted at this point. tmpfs hands out whole pages, so these few
             // bytes use up the only one and the run's temporary file finds no room.
             writeFile(f / "disk/out.json", kOld);
             return setValueRun(f, m, r, {"--out", "disk/out.json"});
         },
         5, "fennrake-host: --out: disk/out.json: writing failed: No space left on device",
         [](const fs::path& f, const Result& result) {
             EXPECT_EQ(readFile(f / "disk/out.json"), kOld);
             EXPECT_EQ(names(f / "disk"), std::vector<std::string>{"out.json"});
             // The failure comes after the work is done, so unlike the refusals with status 2 a
             // report is printed, and it carries the failing status.
             EXPECT_NE(result.out.find("Outcome: 5"), std::string::npos) << result.out;
         },
         false, true},
        {"WriteFailsHalfway",
         [](const fs::path& f, const std::string& m, const std::string& r) {
             // The test process writes this without a limit. The 2000 bytes in this row apply to
             // the child, whose scene is longer, so its write stops partway with EFBIG.
             writeFile(f / "out.json", kOld);
             return setValueRun(f, m, r, {"--out", "out.json"});
         },
         5, "fennrake-host: --out: out.json: writing failed: File too large",
         [](const fs::path& f, const Result&) {
             EXPECT_EQ(readFile(f / "out.json"), kOld);
             EXPECT_EQ(names(f), (std::vector<std::string>{"out.json", "script.txt"}));
         },
         false, false, 2000},
        {"PlotToAMissingFolder",
         [](const fs::path&, const std::string&, const std::string& r) {
             // plot reads the scene directly and needs neither module nor script. Nothing is
             // prepared, so the folder must be empty afterwards.
             return std::vector<std::string>{"plot", r, "Arm_L", "H", "--out", "nodir/p.svg"};
         },
         2, "fennrake-host: --out: nodir/p.svg: the folder 'nodir' does not exist\n",
         [](const fs::path& f, const Result& result) {
             EXPECT_EQ(result.out, "");
             EXPECT_TRUE(names(f).empty());
         }},
        {"DemoPlotToAMissingFolder",
         [](const fs::path&, const std::string& m, const std::string&) {
             // demo calls its output option --plot, and the message has to name the option the
             // user typed.
             return std::vector<std::string>{"demo", "--module", m, "--plot", "nodir/p.svg"};
         },
         2, "fennrake-host: --plot: nodir/p.svg: the folder 'nodir' does not exist\n",
         [](const fs::path&, const Result& result) { EXPECT_EQ(result.out, ""); }},
    };
    return cases;
}

class OutputPaths : public FennrakeHost, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputPaths, AreCheckedFirstAndWrittenSafely) {
    const OutputCase& output = GetParam();
    // Root passes the permission check that this case expects to fail, so the case would prove
    // nothing. It is skipped before anything is prepared.
    if (output.needsUnprivileged && geteuid() == 0) {
        GTEST_SKIP() << "running as root, which writes into read-only folders anyway";
    }
    std::unique_ptr<SmallDisk> disk;
    if (output.needsSmallDisk) {
        // Mounted before prepare runs, because prepare puts out.json on the disk; a later mount
        // would hide that file.
        disk = std::make_unique<SmallDisk>(folder_ / "disk");
        if (!disk->mounted) {
            GTEST_SKIP() << "cannot mount a small tmpfs to fill (" << disk->reason
                         << "); the full-disk case needs root or CAP_SYS_ADMIN";
        }
    }
    const std::vector<std::string> arguments = output.prepare(folder_, module_, rig_);
    const Result result = runProgram(arguments, folder_, output.fileSizeLimit);
    EXPECT_EQ(result.status, output.status) << result.out << result.err;
    // Needs its own branch, since searching for an empty text succeeds in any string and would let
    // unexpected messages through.
    if (std::string(output.err).empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(output.err), std::string::npos) << result.err;
        // A failing run must start standard error with the program's name. Successful runs are
        // exempt because with --out - the report goes there.
        if (output.status != 0) {
            EXPECT_EQ(result.err.rfind("fennrake-host: ", 0), 0u) << result.err;
        }
    }
    // The captured output files are gone by now, so the checks can list the folder exactly. The
    // small disk is still mounted, as it lives until the end of this body.
    output.check(folder_, result);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputPaths, ::testing::ValuesIn(outputCases()),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                             // The name becomes part of the test's name, so GoogleTest needs it to
                             // be unique and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
