// fennrake-host.exe's output files on Windows, run as a child process as a user runs it: paths
// past 260 characters, a rename Windows refuses (the reason is the system's, and the outputs
// are all written or none), the read-only attribute, and in-place runs on one scene.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim/host.h"
#include "tests/output_scenes.h"

namespace {

namespace fs = std::filesystem;

// The contents of a target before a run. Tests compare them byte for byte afterwards, so a refused
// or interrupted run must leave exactly this text.
const char* const kOld = "{\"old\": true}\n";
// Serves twice: as script.txt in the scratch folder, and as the bytes sent down the pipe in the
// test with two runs.
const char* const kSetValue = "choose mode 1\ntype Frame 20\nset A H on\nvalue H 45\nconfirm\n";

// The long form of a path, which the test's own file calls need past 260 characters.
std::wstring longForm(const fs::path& path) {
    // The prefix lifts the 260-character limit but also turns off path parsing, so a relative path
    // or ".." would be taken literally. That is why the path is made absolute first.
    return L"\\\\?\\" + fs::absolute(path).wstring();
}

// A file that can't be opened gives "(no file)", so a failed comparison shows a missing file
// differently from an empty one. Write access isn't shared: opening fails while some handle can
// still write to the file.
std::string readFile(const fs::path& path) {
    std::string text;
    const HANDLE file = CreateFileW(longForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "(no file)";
    }
    char buffer[65536];
    DWORD got = 0;
    // At the end of a file ReadFile succeeds with zero bytes, so the count has to be tested as
    // well as the result.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    CloseHandle(file);
    return text;
}

void writeFile(const fs::path& path, const std::string& text) {
    // Binary mode keeps LF as it is, so the text reads back equal. The temporary stream closes at
    // the end of the statement, before a child process can open the file. The path is used in its
    // plain form, for short paths only.
    std::ofstream(path, std::ios::binary) << text;
}

// Standard error as the program wrote it, in text mode: CR LF line ends read as LF.
std::string lines(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Names of files and folders, sorted because the search order depends on the file system. Tests
// compare the whole list, so a leftover temporary file shows up as an extra name. A folder that
// can't be searched gives an empty list.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> found;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((longForm(folder) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return found;
    }
    do {
        const std::wstring name = entry.cFileName;
        // With these two kept, removeAll() would recurse into the folder itself and into its
        // parent.
        if (name != L"." && name != L"..") {
            found.push_back(fs::path(name).string());
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::sort(found.begin(), found.end());
    return found;
}

// Removes a folder and everything in it, read-only files and long paths included.
void removeAll(const fs::path& folder) {
    // The list is complete and its search handle closed before anything is deleted, so no open
    // handle keeps the folder from being removed.
    for (const std::string& name : entries(folder)) {
        const std::wstring path = longForm(folder / name);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // INVALID_FILE_ATTRIBUTES has every bit set and would pass for a directory without the
        // first test.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            removeAll(folder / name);
        } else {
            // DeleteFileW refuses a read-only file, so the attribute is cleared first.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
    // Works only on an empty folder, hence last. If the folder doesn't exist the call just fails,
    // which lets SetUp() call removeAll() before the first use.
    RemoveDirectoryW(longForm(folder).c_str());
}

// One argument as the C runtime splits a command line: in quotes, backslashes before a quote
// doubled.
std::wstring quoted(const std::wstring& argument) {
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote. One backslash and a quote become 1 * 2
        // + 1 = 3 backslashes and the quote; before another character the number stays as it was.
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

struct Result {
    // Stays if no exit code can be read, and equals none of the statuses the tests expect.
    DWORD status = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Gives each test a scratch folder that is also the child's working directory, so relative names
// in arguments resolve there. Process id and test name in the folder's name keep test processes
// running at once apart.
class HostFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ =
            fs::temp_directory_path() /
            ("fennrake-host-files-" + std::to_string(GetCurrentProcessId()) + "-" + test->name());
        removeAll(folder_);
        fs::create_directories(folder_);
        fs::copy_file(FENNRAKE_SOURCE_DIR "/examples/rig.json", folder_ / "rig.json");
        writeFile(folder_ / "script.txt", kSetValue);
    }
    void TearDown() override { removeAll(folder_); }

    // Starts fennrake-host.exe in the scratch folder with its output in files; `wait` false
    // leaves it running (finish() waits).
    PROCESS_INFORMATION start(const std::vector<std::string>& arguments, const std::string& tag) {
        // Looks for the program beside the module, as an absolute path because the child starts in
        // another directory.
        const fs::path program =
            fs::absolute(fs::path(sim::defaultModulePath())).parent_path() / "fennrake-host.exe";
        std::wstring line = quoted(program.wstring());
        for (const std::string& argument : arguments) {
            line += L" " + quoted(fs::path(argument).wstring());
        }
        // Handles reach the child only if they are inheritable and CreateProcessW is also told to
        // pass them on; both are set to TRUE here.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // The tag goes into the file names, so two runs alive together don't write to the same
        // files. These files lie in the scratch folder and appear in entries() until finish()
        // removes them.
        const auto open = [&](const char* name) {
            return CreateFileW((folder_ / (name + tag + ".txt")).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = open("stdout");
        startup.hStdError = open("stderr");
        PROCESS_INFORMATION process{};
        // CreateProcessW may modify the command line, so it gets the string's own writable buffer.
        // With no separate program name, the first quoted argument names the program.
        const BOOL started =
            CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, creationFlags_, nullptr,
                           folder_.wstring().c_str(), &startup, &process);
        // The child has its own copies. While these stayed open for writing, readFile() could not
        // open the files, as it doesn't share write access.
        CloseHandle(startup.hStdOutput);
        CloseHandle(startup.hStdError);
        EXPECT_TRUE(started) << "cannot start " << program << ": error " << GetLastError();
        return process;
    }
    // Call once for each start(), with the same tag: it closes the process handles and deletes the
    // output files, so later folder listings hold only what the program left.
    Result finish(const PROCESS_INFORMATION& process, const std::string& tag) {
        Result result;
        // There is no time limit, so whatever the child waits for must be released before this
        // call.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        result.out = readFile(folder_ / ("stdout" + tag + ".txt"));
        result.err = lines(readFile(folder_ / ("stderr" + tag + ".txt")));
        fs::remove(folder_ / ("stdout" + tag + ".txt"));
        fs::remove(folder_ / ("stderr" + tag + ".txt"));
        return result;
    }
    Result run(const std::vector<std::string>& arguments) {
        return finish(start(arguments, ""), "");
    }

    // The arguments of a run that sets one value through script.txt; `more` adds the output
    // options under test.
    std::vector<std::string> setValueRun(const std::vector<std::string>& more) const {
        std::vector<std::string> arguments = {
            "run",       fs::absolute(fs::path(sim::defaultModulePath())).string(),
            "--scene",   "rig.json",
            "--select",  "Arm_L",
            "--command", "Tallimorph",
            "--dialog",  "script.txt"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    fs::path folder_;
    // Passed to CreateProcessW, so a test must set it before start().
    DWORD creationFlags_ = 0;
};

TEST_F(HostFiles, PathsPastTwoHundredSixtyCharactersAreWrittenAndNothingIsLeft) {
    // The three names, the file name and four separators alone make 280 + 8 + 4 = 292 characters,
    // while each name stays below the 255 a single component may have.
    const fs::path deep =
        folder_ / std::string(120, 'a') / std::string(120, 'b') / std::string(40, 'c');
    fs::path made = folder_;
    // CreateDirectoryW makes only the last component of a path, so the levels are created one by
    // one.
    for (const fs::path& part : fs::relative(deep, folder_)) {
        made /= part;
        CreateDirectoryW(longForm(made).c_str(), nullptr);
    }
    // The program gets the plain path without the long-form prefix, so it has to cope with the
    // length itself.
    const std::string out = (deep / "out.json").string();
    const std::string svg = (deep / "out.svg").string();
    ASSERT_GT(out.size(), 300u);
    const Result result = run(setValueRun({"--out", out, "--dialog-svg", svg}));
    EXPECT_EQ(result.status, 0u) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(readFile(deep / "out.json").find("fennrake-scene"), std::string::npos);
    EXPECT_NE(readFile(deep / "out.svg").find("<svg"), std::string::npos);
    EXPECT_EQ(entries(deep), (std::vector<std::string>{"out.json", "out.svg"}));
}

TEST_F(HostFiles, ARefusedRenameGivesTheSystemsReasonAndPutsTheEarlierOutputBack) {
    writeFile(folder_ / "out.json", kOld);
    writeFile(folder_ / "out.svg", kOld);
    // Another program holds the drawing's target open without delete sharing: Windows refuses
    // to rename over it.
    const HANDLE held = CreateFileW((folder_ / "out.svg").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Result result =
        run(setValueRun({"--out", "out.json", "--dialog-svg", "out.svg", "--report", "json"}));
    // Released before the test ends, since TearDown() couldn't delete the drawing while this
    // handle is open.
    CloseHandle(held);
    EXPECT_EQ(result.status, 5u) << result.err;
    EXPECT_NE(result.err.find("fennrake-host: --dialog-svg: out.svg: cannot replace it: "),
              std::string::npos)
        << result.err;
    // The system's wording varies with its language, so only two wrong outcomes are ruled out: the
    // text for error code 0, and an empty reason, which would leave "it: ;".
    EXPECT_EQ(result.err.find("Success"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("cannot replace it: ;"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("; nothing was written\n"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(folder_ / "out.json"), kOld);
    EXPECT_EQ(readFile(folder_ / "out.svg"), kOld);
    EXPECT_EQ(nlohmann::json::parse(result.out)["written"], nlohmann::json::array());
    EXPECT_EQ(entries(folder_),
              (std::vector<std::string>{"out.json", "out.svg", "rig.json", "script.txt"}));
}

TEST_F(HostFiles, AReadOnlyTargetIsReplacedOnlyWithForceAndStaysReadOnly) {
    writeFile(folder_ / "out.json", kOld);
    SetFileAttributesW((folder_ / "out.json").c_str(), FILE_ATTRIBUTE_READONLY);
    const Result refused = run(setValueRun({"--out", "out.json"}));
    EXPECT_EQ(refused.status, 2u) << refused.err;
    EXPECT_EQ(refused.err,
              "fennrake-host: --out: out.json: is read-only (give --force to replace it)\n");
    EXPECT_EQ(readFile(folder_ / "out.json"), kOld);

    // The refused run left the file read-only, so this run meets the same target and differs only
    // in --force.
    const Result forced = run(setValueRun({"--out", "out.json", "--force"}));
    EXPECT_EQ(forced.status, 0u) << forced.err;
    EXPECT_NE(readFile(folder_ / "out.json").find("fennrake-scene"), std::string::npos);
    const DWORD attributes = GetFileAttributesW((folder_ / "out.json").c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(entries(folder_), (std::vector<std::string>{"out.json", "rig.json", "script.txt"}));
}

TEST_F(HostFiles, ASecondRunOnASceneInUseIsRefusedAndTheFirstKeepsItsKeys) {
    const std::string module = fs::absolute(fs::path(sim::defaultModulePath())).string();
    fs::copy_file(folder_ / "rig.json", folder_ / "scene.json");
    // The first run, a batch, reads its scene and then waits for its step's dialog script on
    // a pipe, which the test holds until the second run is over.
    const std::string pipe =
        "\\\\.\\pipe\\fennrake-host-files-" + std::to_string(GetCurrentProcessId());
    // Created before the first run starts, so the name exists when that run opens its script. One
    // instance is enough for the single reader.
    const HANDLE server = CreateNamedPipeW(fs::path(pipe).wstring().c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    writeFile(folder_ / "steps.txt", "Tallimorph --select Arm_L --dialog " + pipe + "\n");
    // start() and not run(), which would wait forever for a process that is itself waiting for the
    // pipe.
    const PROCESS_INFORMATION first = start(
        {"batch", module, "--scene", "scene.json", "--steps", "steps.txt", "--out", "scene.json"},
        "-first");
    // If the child opened the pipe before this call, ConnectNamedPipe fails with
    // ERROR_PIPE_CONNECTED, which is a connection all the same. Once connected, the first run is
    // known to be in its step, so the second one surely overlaps it.
    ASSERT_TRUE(ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    const Result second =
        run({"run", module, "--scene", "scene.json", "--select", "Hand_R", "--frame", "19",
             "--command", "Reset_Position", "--out", "scene.json"});
    DWORD written = 0;
    WriteFile(server, kSetValue, static_cast<DWORD>(std::string(kSetValue).size()), &written,
              nullptr);
    // Waits until the child has read everything; closing at once could discard unread bytes. The
    // close then gives the child its end of file.
    FlushFileBuffers(server);
    CloseHandle(server);
    const Result one = finish(first, "-first");
    EXPECT_EQ(second.status, 5u) << second.err;
    EXPECT_EQ(second.err,
              "fennrake-host: --out: scene.json: another run is changing this file (it is "
              "locked); nothing was written\n");
    EXPECT_EQ(one.status, 0u) << one.err;
    const std::string text = readFile(folder_ / "scene.json");
    // The script's 45 is stored in radians: 45 * pi / 180 = 0.7853981633974483.
    EXPECT_NE(text.find("0.7853981633974483"), std::string::npos);  // the first run's key
    EXPECT_FALSE(test_scenes::hasKey(text, "Hand_R", 19));
}

TEST_F(HostFiles, CtrlCRemovesTheTemporaryFileAndSaysNothingWasWritten) {
    // A large scene lengthens the time in which the temporary file can be seen.
    writeFile(folder_ / "large.json", test_scenes::largeScene());
    writeFile(folder_ / "out.json", kOld);
    const std::string module = fs::absolute(fs::path(sim::defaultModulePath())).string();
    // The run gets a console of its own, which the test then shares to press Ctrl+C in it.
    creationFlags_ = CREATE_NEW_CONSOLE;
    bool caught = false;
    // A run may end before the polling sees its temporary file, so up to five are tried.
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        const PROCESS_INFORMATION process =
            start({"run", module, "--scene", "large.json", "--select", "O7", "--frame", "3",
                   "--command", "Reset_Position", "--out", "out.json"},
                  "-run");
        // A zero timeout only asks whether the process still runs, so the folder is listed again
        // and again until the file appears or the run ends.
        while (!caught && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
            for (const std::string& name : entries(folder_)) {
                caught = caught || name.rfind(".out.json.", 0) == 0;
            }
        }
        if (caught) {
            // A process can be attached to one console at a time, so the test gives up its own
            // before joining the child's.
            FreeConsole();
            ASSERT_TRUE(AttachConsole(process.dwProcessId)) << GetLastError();
            SetConsoleCtrlHandler(nullptr, TRUE);  // the test itself ignores it
            // Group 0 sends the event to every process on the console, the test included, so
            // ignoring it has to come first.
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            FreeConsole();
        }
        const Result result = finish(process, "-run");
        if (!caught) {
            // The missed run completed and may have replaced the target, so the next attempt
            // starts from the old contents again.
            writeFile(folder_ / "out.json", kOld);
            continue;
        }
        EXPECT_EQ(result.status, 130u) << result.err;
        EXPECT_EQ(result.err, "fennrake-host: interrupted (Ctrl+C); nothing was written\n");
        EXPECT_EQ(readFile(folder_ / "out.json"), kOld);
        EXPECT_EQ(entries(folder_),
                  (std::vector<std::string>{"large.json", "out.json", "rig.json", "script.txt"}));
    }
    // Without this, five missed attempts would pass with none of the checks above reached.
    EXPECT_TRUE(caught) << "no run was caught writing its output";
}

}  // namespace
