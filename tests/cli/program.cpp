/*
 * Runs fennrake-host as a child process and collects its exit status and output for the tests.
 * startProgram sends both output streams to files in the test's folder, and waitForProgram reaps
 * the child, reads those files and deletes them, so it has to be called once for each start.
 * Between the two, exited looks without reaping, and HeldScript uses it while holding a run at a
 * FIFO: waitForReader first, then release. FennrakeHost gives each test a folder of its own.
 */
#include "tests/cli/program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace cli_test {

std::string programPath() {
    // The program is expected in the same folder as the default module.
    return (fs::path(sim::defaultModulePath()).parent_path() / "fennrake-host").string();
}

// Gives an empty string for a file that cannot be opened, so a missing file and an empty one look
// alike.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so a program started next sees the
    // whole text.
    std::ofstream(path, std::ios::binary) << text;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Quotes group words and are dropped: a "b c" d gives a, b c and d. Repeated spaces add nothing,
// and neither does an empty pair of quotes.
std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

Started startProgram(const std::vector<std::string>& arguments, const fs::path& folder,
                     const std::string& tag, long fileSizeLimit, const fs::path& input,
                     bool ownGroup) {
    Started started;
    started.out = folder / ("stdout" + tag + ".txt");
    started.err = folder / ("stderr" + tag + ".txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!input.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    }
    // File actions run in the order they were added. Changing folder last means the paths above
    // are still resolved from the test's own working directory.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string program = programPath();
    // Holds pointers into program and arguments, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // A file size limit is inherited by the child; with SIGXFSZ ignored (also inherited) a write
    // past it fails with EFBIG instead of ending the program.
    rlimit saved{};
    void (*savedSignal)(int) = nullptr;
    if (fileSizeLimit > 0) {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedSignal = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered, because an unprivileged process could not raise the hard
        // one again.
        limited.rlim_cur = static_cast<rlim_t>(fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child the leader of a new group whose id is its own process id.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // Undone before anything else, so the test's own writes are not limited.
    if (fileSizeLimit > 0) {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedSignal);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return started;
    }
    started.pid = child;
    return started;
}

Result waitForProgram(const Started& started) {
    Result result;
    if (started.pid < 0) {
        return result;
    }
    int status = 0;
    waitpid(started.pid, &status, 0);
    // A child killed by a signal gives -1, which differs from a program that catches the signal
    // and exits with 130.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(started.out);
    result.err = readFile(started.err);
    fs::remove(started.out);
    fs::remove(started.err);
    return result;
}

bool exited(const Started& run) {
    // With WNOHANG, waitid also returns 0 while the child is running, leaving si_pid at 0, hence
    // the second test. WNOWAIT keeps the status for waitForProgram.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == run.pid;
}

HeldScript::HeldScript(fs::path path) : path_(std::move(path)) {
    mkfifo(path_.c_str(), 0600);
}

HeldScript::~HeldScript() {
    // Covers a test that stops before release.
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool HeldScript::waitForReader(const Started& run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !exited(run)) {
        // Opening a FIFO for writing without blocking fails until someone has it open for reading,
        // so success means the run has reached its script.
        fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd_ >= 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void HeldScript::release(const std::string& script) {
    EXPECT_EQ(write(fd_, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    // Closing gives the reader its end of file.
    close(fd_);
    fd_ = -1;
}

Result runProgram(const std::vector<std::string>& arguments, const fs::path& folder,
                  long fileSizeLimit, const fs::path& input) {
    return waitForProgram(startProgram(arguments, folder, "", fileSizeLimit, input));
}

void FennrakeHost::SetUp() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    // Parameterized tests have slashes in their names, as in Cases/OutputPaths, which would
    // otherwise create nested folders.
    std::replace(name.begin(), name.end(), '/', '-');
    folder_ =
        fs::temp_directory_path() / ("fennrake-host-test-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
}

void FennrakeHost::TearDown() {
    std::error_code ignored;
    // A folder left without owner permissions could not be emptied.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
}

std::vector<std::string> FennrakeHost::filesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

Result FennrakeHost::runScript(const std::string& script, const std::vector<std::string>& select,
                               const std::vector<std::string>& more) {
    writeFile(folder_ / "script.txt", script);
    std::vector<std::string> arguments = {"run",       module_,      "--scene",  rig_,
                                          "--command", "Tallimorph", "--dialog", "script.txt"};
    // Each name gets its own --select.
    for (const std::string& name : select) {
        arguments.push_back("--select");
        arguments.push_back(name);
    }
    arguments.insert(arguments.end(), more.begin(), more.end());
    return run(arguments);
}

}  // namespace cli_test
