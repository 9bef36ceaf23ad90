// The HTTP side of the live dialog (cpp-httplib): every request is checked first (the Host
// header, then the token), then routed:
//   GET  /?token=T                 the page
//   GET  /api/state                the state as JSON
//   POST /api/session              claims the dialog for one page (one at a time)
//   POST /api/event                one event of the claiming page (X-Fennrake-Session)
//   GET  /api/download?what=W&run=N  a run's script, its scene before or after
// API calls carry the token in the X-Fennrake-Token header (or the token query parameter,
// which download links use).
#include "sim/cli/serve/live_server.h"

#include <pthread.h>

#include <httplib.h>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "live_page.h"
#include "sim/cli/serve/http_guard.h"
#include "sim/cli/serve/live_results.h"

namespace fennrake_host::live {

namespace {

using nlohmann::json;

constexpr size_t kLargestRequest = 64 * 1024;

std::string jsonText(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void sendJson(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(jsonText(body), "application/json; charset=utf-8");
}

void refuse(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(message + "\n", "text/plain; charset=utf-8");
}

// The page may run its own inline script and style and talk to this server; nothing else
// (no other origin, no frames, no referrer carrying the token away).
void setPageHeaders(httplib::Response& response) {
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'unsafe-inline'; style-src "
                        "'unsafe-inline'; img-src data:; connect-src 'self'; base-uri 'none'; "
                        "form-action 'none'; frame-ancestors 'none'");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-store");
}

struct Claim {
    std::mutex mutex;
    std::string session;  // empty until a page claims the dialog
};

// Blocks SIGINT and SIGTERM in every thread and waits for them on one of its own, which then
// stops the session and the server.
class SignalStop {
  public:
    SignalStop() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    }
    void start(std::function<void()> onSignal) {
        waiter_ = std::thread([this, onSignal = std::move(onSignal)] {
            int signal = 0;
            sigwait(&signals_, &signal);
            onSignal();
        });
    }
    // The run ends only after the signal was handled, so the waiter has finished by then.
    ~SignalStop() {
        if (waiter_.joinable()) {
            waiter_.join();
        }
    }

  private:
    sigset_t signals_;
    std::thread waiter_;
};

}  // namespace

int serveLive(const sim::Module& module, sim::Scene& scene, const ReplaySetup& setup, int port,
              std::ostream& out) {
    SignalStop signalStop;  // before any thread starts, so that all inherit the mask
    LiveSession session(module, scene, setup);
    const std::string token = randomToken();
    Claim claim;
    httplib::Server server;
    server.set_payload_max_length(kLargestRequest);
    // The library's default also sets SO_REUSEPORT, with which a second server (or another
    // program of the same user) could bind the same port and take a share of the connections.
    // Only SO_REUSEADDR: a port left in TIME_WAIT can be had again, a port in use cannot.
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    int bound = port;
    if (port == 0) {
        bound = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        bound = -1;
    }
    if (bound <= 0) {
        std::cerr << "fennrake-host: serve: cannot listen on 127.0.0.1:" << port << "\n";
        return 2;
    }

    server.set_pre_routing_handler(
        [&](const httplib::Request& request, httplib::Response& response) {
            if (!allowedHost(request.get_header_value("Host"), bound)) {
                refuse(response, 421,
                       "This server answers only http://127.0.0.1:" + std::to_string(bound) + "/");
                return httplib::Server::HandlerResponse::Handled;
            }
            const std::string given = request.has_header("X-Fennrake-Token")
                                          ? request.get_header_value("X-Fennrake-Token")
                                          : request.get_param_value("token");
            if (!sameSecret(given, token)) {
                refuse(response, 403,
                       "Forbidden: open the address with the token that "
                       "fennrake-host serve printed.");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });

    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        setPageHeaders(response);
        response.set_content(kLivePage, "text/html; charset=utf-8");
    });
    server.Get("/api/state", [&](const httplib::Request&, httplib::Response& response) {
        sendJson(response, 200, session.state());
    });
    server.Post("/api/session", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(claim.mutex);
        if (!claim.session.empty()) {
            sendJson(response, 409,
                     {{"error", "The dialog is open in another tab or window; use that one."}});
            return;
        }
        claim.session = randomToken();
        sendJson(response, 200, {{"session", claim.session}});
    });
    server.Post("/api/event", [&](const httplib::Request& request, httplib::Response& response) {
        bool claimed = false;
        {
            std::lock_guard<std::mutex> lock(claim.mutex);
            claimed = !claim.session.empty() &&
                      sameSecret(request.get_header_value("X-Fennrake-Session"), claim.session);
        }
        if (!claimed) {
            sendJson(response, 409,
                     {{"error",
                       "This page does not hold the dialog: another tab or window "
                       "does (or the page was not opened by this server)."}});
            return;
        }
        json event = json::parse(request.body, nullptr, false);
        if (event.is_discarded() || !event.is_object()) {
            sendJson(response, 400, {{"error", "The event is not a JSON object."}});
            return;
        }
        const Reply reply = session.post(event);
        sendJson(response, reply.status, reply.body);
    });
    server.Get("/api/download", [&](const httplib::Request& request, httplib::Response& response) {
        const std::string what = request.get_param_value("what");
        int run = 0;
        try {
            run = std::stoi(request.get_param_value("run"));
        } catch (const std::exception&) {
            run = 0;
        }
        const std::optional<std::string> file = session.download(what, run);
        if (!file) {
            refuse(response, 404, "No such file: what=script|scene|before and run=N of a run.");
            return;
        }
        const std::string name = what == "script"  ? scriptFileName(run)
                                 : what == "scene" ? sceneFileName(run)
                                                   : beforeFileName(run);
        response.set_header("Cache-Control", "no-store");
        response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        response.set_content(*file, what == "script" ? "text/plain; charset=utf-8"
                                                     : "application/json; charset=utf-8");
    });

    out << "Live dialog of " << setup.modulePath << " on " << setup.scenePath << "\n"
        << "Listening on 127.0.0.1:" << bound << "\n"
        << "Open: http://127.0.0.1:" << bound << "/?token=" << token << "\n"
        << "Stop with Ctrl+C." << std::endl;

    std::thread listener([&server] { server.listen_after_bind(); });
    // A stop before the server runs would be lost, and the listener would never end.
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    signalStop.start([&] {
        session.stop();
        server.stop();
    });
    session.run();
    server.stop();
    listener.join();
    out << "Stopped." << std::endl;
    return 0;
}

}  // namespace fennrake_host::live
