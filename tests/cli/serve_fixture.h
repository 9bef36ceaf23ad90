// fennrake-host serve as a child process for the tests that speak to it over HTTP: the
// server, a fixture that starts one per test in a scratch folder, and plain sockets for what
// a well-behaved client never does (trickling, pipelining, holding connections).
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/host.h"

extern char** environ;

namespace serve_test {

namespace fs = std::filesystem;
using nlohmann::json;

inline const std::string kRig = std::string(FENNRAKE_SOURCE_DIR) + "/examples/rig.json";

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One `fennrake-host serve` on a free port, stopped with SIGTERM at the end.
class LiveServer {
  public:
    explicit LiveServer(const fs::path& folder, const std::string& scene = kRig)
        : output_(folder / "serve-output.txt") {
        const std::string program =
            (fs::path(sim::defaultModulePath()).parent_path() / "fennrake-host").string();
        const std::vector<std::string> arguments = {program,      "serve", sim::defaultModulePath(),
                                                    "--scene",    scene,   "--select",
                                                    "Arm_L,Arm_R"};
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            return;
        }
        // The address is printed once the port is bound.
        const std::regex address(R"(Open: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)\n)");
        for (int attempt = 0; attempt < 600 && port_ == 0; ++attempt) {
            std::smatch match;
            const std::string text = readFile(output_);
            if (std::regex_search(text, match, address)) {
                port_ = std::stoi(match[1]);
                token_ = match[2];
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~LiveServer() { stop(); }

    // Stops the server with `signal` and waits for it at most `patience`; its exit status (-1
    // when it did not exit normally, -2 when it had to be killed after that time).
    int stop(int signal = SIGTERM,
             std::chrono::milliseconds patience = std::chrono::milliseconds(10000)) {
        if (pid_ > 0) {
            kill(pid_, signal);
            const auto until = std::chrono::steady_clock::now() + patience;
            int status = 0;
            pid_t done = 0;
            while ((done = waitpid(pid_, &status, WNOHANG)) == 0 &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (done == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                exitStatus_ = -2;
            } else {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pid_ = -1;
        }
        return exitStatus_;
    }

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    std::string output() const { return readFile(output_); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    httplib::Result get(const std::string& path, httplib::Headers headers = {}) const {
        httplib::Client client("127.0.0.1", port_);
        bound(client);
        return client.Get(path.c_str(), headers);
    }
    httplib::Result post(const std::string& path, const std::string& body,
                         httplib::Headers headers) const {
        httplib::Client client("127.0.0.1", port_);
        bound(client);
        return client.Post(path.c_str(), headers, body, "application/json");
    }
    // Claims the dialog; the session id, or "" when refused.
    std::string claim() const {
        const auto reply = post("/api/session", "", {{"X-Fennrake-Token", token_}});
        if (!reply || reply->status != 200) {
            return "";
        }
        return json::parse(reply->body).value("session", "");
    }
    httplib::Result event(const std::string& session, const std::string& body) const {
        return post("/api/event", body,
                    {{"X-Fennrake-Token", token_}, {"X-Fennrake-Session", session}});
    }
    json state() const {
        const auto reply = get("/api/state", {{"X-Fennrake-Token", token_}});
        return reply && reply->status == 200 ? json::parse(reply->body) : json();
    }

  private:
    // No request of the tests waits long: a server that stops answering fails them quickly.
    static void bound(httplib::Client& client) {
        client.set_connection_timeout(3, 0);
        client.set_read_timeout(3, 0);
        client.set_write_timeout(3, 0);
    }

    fs::path output_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
    int exitStatus_ = -1;
};

class ServeHttp : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("fennrake-serve-test-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        server_ = std::make_unique<LiveServer>(folder_, scene());
        ASSERT_GT(server_->port(), 0) << server_->output();
    }
    void TearDown() override {
        server_.reset();
        fs::remove_all(folder_);
    }
    // The scene the server is started on.
    virtual std::string scene() { return kRig; }

    // The recorded steps of the current run (the script without its comment lines).
    std::vector<std::string> steps() const {
        std::vector<std::string> lines;
        std::istringstream script(server_->state()["runs"].back()["script"].get<std::string>());
        for (std::string line; std::getline(script, line);) {
            if (!line.empty() && line[0] != '#') {
                lines.push_back(line);
            }
        }
        return lines;
    }

    fs::path folder_;
    std::unique_ptr<LiveServer> server_;
};

// A plain TCP connection to 127.0.0.1:port whose every send and receive gives up after
// `timeout`; closed when destroyed.
class RawConnection {
  public:
    RawConnection(int port, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) {
            return;
        }
        timeval limit{};
        limit.tv_sec = static_cast<long>(timeout.count() / 1000);
        limit.tv_usec = static_cast<long>(timeout.count() % 1000) * 1000;
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool open() const { return fd_ >= 0; }
    // Sends all of `text`; false when the connection refused it (closed, or the time passed).
    bool send(const std::string& text) const {
        size_t sent = 0;
        while (fd_ >= 0 && sent < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return fd_ >= 0;
    }
    // Reads until the server closes the connection or the time passes; what came.
    std::string receiveAll() const {
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while (fd_ >= 0 && (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) {
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    // True when the server closed the connection within `wait` (sending nothing).
    bool closedWithin(std::chrono::milliseconds wait) const {
        pollfd entry{fd_, POLLIN, 0};
        char byte = 0;
        return fd_ >= 0 && poll(&entry, 1, static_cast<int>(wait.count())) == 1 &&
               ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    // Reads one response with a Content-Length (the connection stays open); what came of it.
    std::string receiveResponse() const {
        std::string text;
        char buffer[4096];
        size_t end = std::string::npos;
        size_t length = 0;
        while (fd_ >= 0) {
            if (end == std::string::npos && (end = text.find("\r\n\r\n")) != std::string::npos) {
                std::smatch match;
                const std::string head = text.substr(0, end);
                static const std::regex field(R"((?:^|\r\n)Content-Length: *(\d+))",
                                              std::regex::icase);
                length = std::regex_search(head, match, field) ? std::stoul(match[1]) : 0;
            }
            if (end != std::string::npos && text.size() >= end + 4 + length) {
                break;
            }
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

  private:
    int fd_ = -1;
};

// The status lines of the HTTP responses in `text`, in order.
inline std::vector<int> statusCodes(const std::string& text) {
    std::vector<int> codes;
    const std::regex status(R"(HTTP/1\.1 (\d{3}) )");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), status);
         it != std::sregex_iterator(); ++it) {
        codes.push_back(std::stoi((*it)[1]));
    }
    return codes;
}

}  // namespace serve_test
