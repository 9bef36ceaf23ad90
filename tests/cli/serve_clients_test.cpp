// fennrake-host serve against clients that misbehave, with or without the token: idle and
// trickling connections, bodies over the limit in any encoding, pipelined requests, more
// connections than it takes, and a stop while all of that goes on. Every socket of the test
// gives up after a few seconds, so a server that stops answering fails the test quickly.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <memory>

#include "tests/cli/serve_fixture.h"

namespace {

using namespace serve_test;
using Clock = std::chrono::steady_clock;

// Connections that send a request's head one header line every 0.8 s and never finish it,
// from a thread of their own, for at most `lines` lines each.
class TricklingClients {
  public:
    TricklingClients(int port, int count, int lines = 12) {
        for (int i = 0; i < count; ++i) {
            clients_.push_back(std::make_unique<RawConnection>(port));
            clients_.back()->send(
                "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
        }
        thread_ = std::thread([this, lines] {
            for (int line = 0; line < lines && !done_; ++line) {
                for (int wait = 0; wait < 8 && !done_; ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                for (const auto& client : clients_) {
                    client->send("X-Slow-" + std::to_string(line) + ": still typing\r\n");
                }
            }
        });
    }
    ~TricklingClients() {
        done_ = true;
        thread_.join();
    }

  private:
    std::vector<std::unique_ptr<RawConnection>> clients_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

std::vector<std::unique_ptr<RawConnection>> idleConnections(int port, int count) {
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < count; ++i) {
        connections.push_back(std::make_unique<RawConnection>(port));
    }
    return connections;
}

std::string head(const LiveServer& server, const std::string& requestLine,
                 const std::string& session = "") {
    std::string text = requestLine + " HTTP/1.1\r\nHost: " + server.host() +
                       "\r\nX-Fennrake-Token: " + server.token() + "\r\n";
    if (!session.empty()) {
        text += "X-Fennrake-Session: " + session + "\r\nContent-Type: application/json\r\n";
    }
    return text;
}

// A body sent in chunks of 8 KiB.
std::string chunked(const std::string& body) {
    std::string text;
    for (size_t at = 0; at < body.size(); at += 8192) {
        const std::string part = body.substr(at, 8192);
        std::ostringstream size;
        size << std::hex << part.size();
        text += size.str() + "\r\n" + part + "\r\n";
    }
    return text + "0\r\n\r\n";
}

// An event that types 12 into "Frame", padded with spaces (which JSON allows) to `size` bytes.
std::string paddedEvent(size_t size) {
    std::string body = R"({"type":"edit","control":4,"text":"12"})";
    body.resize(size, ' ');
    return body;
}

TEST_F(ServeHttp, IdleAndTricklingClientsDoNotHoldUpThePage) {
    const std::string session = server_->claim();
    ASSERT_FALSE(session.empty());
    const auto idle = idleConnections(server_->port(), 200);
    const TricklingClients slow(server_->port(), 32);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // a line from each, at least
    const auto start = Clock::now();
    const auto reply = server_->event(session, R"({"type":"edit","control":4,"text":"12"})");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ASSERT_TRUE(reply) << "no answer within the client's 3 s";
    EXPECT_EQ(reply->status, 200) << reply->body;
    // A server that serves a connection per thread answers after its read timeout (5 s), or not
    // at all; an answer at once is a few milliseconds. The bound leaves room for slow machines.
    EXPECT_LT(took.count(), 2000);
    std::cout << "the event was answered in " << took.count() << " ms\n";
    EXPECT_EQ(steps(), std::vector<std::string>{"type Frame \"12\""});
}

TEST_F(ServeHttp, BodiesOverTheLimitAreRefusedWhateverTheEncoding) {
    const std::string session = server_->claim();
    ASSERT_FALSE(session.empty());
    const std::string post = head(*server_, "POST /api/event", session) + "Connection: close\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"128 KiB chunked",
         post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(paddedEvent(128 * 1024)), 413},
        {"1 MiB chunked",
         post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(paddedEvent(1 << 20)), 413},
        {"65 KiB by length",
         post + "Content-Length: " + std::to_string(65 * 1024) + "\r\n\r\n" +
             paddedEvent(65 * 1024),
         413},
        {"a length of 10^9 and no body", post + "Content-Length: 1000000000\r\n\r\n", 413},
        {"60 KiB chunked",
         post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(paddedEvent(60 * 1024)), 200},
    };
    for (const Case& c : cases) {
        RawConnection connection(server_->port());
        ASSERT_TRUE(connection.open());
        connection.send(c.request);
        const auto start = Clock::now();
        const std::string answer = connection.receiveAll();
        const auto codes = statusCodes(answer);
        ASSERT_FALSE(codes.empty()) << c.what << ": no answer";
        EXPECT_EQ(codes.front(), c.status) << c.what << ": " << answer.substr(0, 200);
        // The refusal comes before the client's 3 s are up: the server does not wait for a body
        // it will not take.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500)) << c.what;
        if (c.status == 413) {
            EXPECT_TRUE(steps().empty()) << c.what << " was applied";
        }
    }
    EXPECT_EQ(steps(), std::vector<std::string>{"type Frame \"12\""});
}

TEST_F(ServeHttp, PipelinedRequestsAreAnsweredInOrder) {
    const std::string pipelined = head(*server_, "GET /api/state") + "\r\n" +
                                  head(*server_, "GET /api/download?what=passwd&run=1") + "\r\n" +
                                  head(*server_, "GET /api/download?what=script&run=1abc") +
                                  "\r\n" + head(*server_, "GET /api/download?what=script&run=1") +
                                  "Connection: close\r\n\r\n";
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.send(pipelined));
    const std::string answer = connection.receiveAll();
    EXPECT_EQ(statusCodes(answer), (std::vector<int>{200, 404, 400, 200})) << answer;
    EXPECT_NE(answer.find("# Recorded by fennrake-host serve"), std::string::npos);
}

// The server takes 512 connections. Clients without the token cannot crowd out the page: a
// newcomer beyond the limit pushes out the oldest connection that never sent the token. Only
// when every connection is the page's own is the newcomer refused, at once.
TEST_F(ServeHttp, ConnectionsBeyondTheLimitPushOutStrangersNeverThePage) {
    constexpr int kLimit = 512;
    const std::string state = head(*server_, "GET /api/state") + "\r\n";
    RawConnection tab(server_->port());
    ASSERT_TRUE(tab.send(state));
    ASSERT_EQ(statusCodes(tab.receiveResponse()), std::vector<int>{200});

    auto strangers = idleConnections(server_->port(), kLimit - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all of them accepted
    // More strangers, and the page on a new connection: taken, the oldest strangers closed to
    // make room for them; the page's kept-alive connection stays.
    const auto late = idleConnections(server_->port(), 8);
    EXPECT_FALSE(server_->claim().empty());
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_TRUE(strangers[i]->closedWithin(std::chrono::milliseconds(1000))) << i;
    }
    EXPECT_FALSE(strangers[9]->closedWithin(std::chrono::milliseconds(0)));
    EXPECT_FALSE(late.back()->closedWithin(std::chrono::milliseconds(0)));
    ASSERT_TRUE(tab.send(state));
    EXPECT_EQ(statusCodes(tab.receiveResponse()), std::vector<int>{200});

    // Every connection the page's own (the late strangers pushed out by them): a newcomer is
    // refused at once.
    strangers.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // their places free again
    std::vector<std::unique_ptr<RawConnection>> own;
    for (int i = 1; i < kLimit; ++i) {
        own.push_back(std::make_unique<RawConnection>(server_->port()));
        ASSERT_TRUE(own.back()->send(state)) << i;
        ASSERT_EQ(statusCodes(own.back()->receiveResponse()), std::vector<int>{200}) << i;
    }
    for (const auto& stranger : late) {
        EXPECT_TRUE(stranger->closedWithin(std::chrono::milliseconds(1000)));
    }
    RawConnection refused(server_->port());
    EXPECT_EQ(statusCodes(refused.receiveAll()), std::vector<int>{503});
}

class ServeStop : public ServeHttp {
  protected:
    std::string scene() override {
        fs::copy_file(kRig, folder_ / "rig.json");
        return (folder_ / "rig.json").string();
    }
};

TEST_F(ServeStop, CtrlCStopsAtOnceWithClientsConnectedAndLeavesTheSceneAlone) {
    const std::string before = readFile(folder_ / "rig.json");
    const std::string session = server_->claim();
    ASSERT_FALSE(session.empty());
    // A change in the open dialog, the tab's kept-alive connection, and clients that trickle.
    ASSERT_EQ(server_->event(session, R"({"type":"edit","control":4,"text":"12"})")->status, 200);
    RawConnection tab(server_->port());
    ASSERT_TRUE(tab.send(head(*server_, "GET /api/state") + "\r\n"));
    const TricklingClients slow(server_->port(), 20);
    const auto idle = idleConnections(server_->port(), 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    const auto start = Clock::now();
    EXPECT_EQ(server_->stop(SIGINT, std::chrono::milliseconds(2000)), 0)
        << "not stopped within 2 s (-2) or not cleanly: " << server_->output();
    std::cout << "stopped in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
              << " ms\n";
    EXPECT_NE(server_->output().find("Stopped."), std::string::npos);
    EXPECT_EQ(readFile(folder_ / "rig.json"), before);
}

}  // namespace
