// The HTTP side of the live dialog (on HttpServer): every request is checked first (the Host
// header, then the token), then routed:
//   GET  /?token=T, GET /           the page
//   GET  /api/state                the state as JSON
//   POST /api/session              claims the dialog for one page (one at a time)
//   POST /api/alive                the claiming page is still open (X-Fennrake-Session)
//   POST /api/goodbye              the claiming page closes: another may claim the dialog
//   POST /api/event                one event of the claiming page (X-Fennrake-Session)
//   GET  /api/download?what=W&run=N  a run's script, its scene before or after
// API calls carry the token in the X-Fennrake-Token header; the address printed carries it as
// the token query parameter, which the page then takes out of the address bar.
#include "sim/cli/serve/live_server.h"

#include <pthread.h>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <csignal>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "live_page.h"
#include "sim/cli/serve/http_guard.h"
#include "sim/cli/serve/http_server.h"
#include "sim/cli/serve/live_results.h"
#include "sim/cli/serve/page_lease.h"

namespace fennrake_host::live {

namespace {

using nlohmann::json;
namespace http = boost::beast::http;

std::string jsonText(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

HttpResponse jsonResponse(int status, const json& body) {
    return httpResponse(static_cast<unsigned>(status), "application/json; charset=utf-8",
                        jsonText(body));
}

HttpResponse refusal(int status, const std::string& message) {
    return httpResponse(static_cast<unsigned>(status), "text/plain; charset=utf-8", message + "\n");
}

// The page may run its own inline script and style and talk to this server; nothing else
// (no other origin, no frames, no referrer carrying the token away).
HttpResponse pageResponse() {
    HttpResponse response = httpResponse(200, "text/html; charset=utf-8", kLivePage);
    response.set("Content-Security-Policy",
                 "default-src 'none'; script-src 'unsafe-inline'; style-src "
                 "'unsafe-inline'; img-src data:; connect-src 'self'; base-uri 'none'; "
                 "form-action 'none'; frame-ancestors 'none'");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    return response;
}

// A run number as the download links write it: decimal digits only, 1 to 9 of them; -1 for
// anything else.
int runNumber(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 9) {
        return -1;
    }
    int run = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        run = run * 10 + (c - '0');
    }
    return run;
}

// The token a request gives: in the X-Fennrake-Token header, else in the token query
// parameter; nullopt when it gives none.
std::optional<std::string> givenToken(const HttpRequest& request) {
    const auto found = request.find("X-Fennrake-Token");
    if (found != request.end()) {
        return std::string(found->value());
    }
    return queryValue(std::string_view(request.target().data(), request.target().size()), "token");
}

json notTheHolder() {
    return {{"error",
             "This page does not hold the dialog: another tab or window does (or took it "
             "over), or the page was not opened by this server."},
            {"holder", false}};
}

std::string header(const HttpRequest& request, const char* name) {
    const auto found = request.find(name);
    return found == request.end() ? std::string() : std::string(found->value());
}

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
    const std::string token = randomToken();
    PageLease lease;
    int bound = 0;
    LiveSession* live = nullptr;

    // A request with this server's Host and the token: its connection is the page's own.
    const auto trusted = [&](const HttpRequest& request) {
        return allowedHost(header(request, "Host"), bound) &&
               sameSecret(givenToken(request).value_or(""), token);
    };
    const auto handle = [&](const HttpRequest& request, const HttpRespond& respond) {
        const std::string target(request.target());
        if (!allowedHost(header(request, "Host"), bound)) {
            respond(refusal(
                421, "This server answers only http://127.0.0.1:" + std::to_string(bound) + "/"));
            return;
        }
        const std::string_view path = targetPath(target);
        const bool get = request.method() == http::verb::get;
        const bool post = request.method() == http::verb::post;
        const std::optional<std::string> given = givenToken(request);
        // The page holds no secret: reloaded from an address without the token (the page takes
        // it out of the address bar), it finds the token in the tab's storage. A token given
        // must be the right one, and everything else needs it.
        if (path == "/" && get && !given) {
            respond(pageResponse());
            return;
        }
        if (!sameSecret(given.value_or(""), token)) {
            respond(refusal(403,
                            "Forbidden: open the address with the token that "
                            "fennrake-host serve printed."));
            return;
        }
        if (path == "/" && get) {
            respond(pageResponse());
        } else if (path == "/api/state" && get) {
            respond(jsonResponse(200, live->state()));
        } else if (path == "/api/session" && post) {
            const std::optional<std::string> id = lease.claim();
            if (!id) {
                respond(jsonResponse(
                    409, {{"error",
                           "The dialog is open in another tab or window; use that one. This "
                           "page takes the dialog over once that one is closed."}}));
                return;
            }
            respond(jsonResponse(200, {{"session", *id}}));
        } else if ((path == "/api/alive" || path == "/api/goodbye") && post) {
            const std::string id = header(request, "X-Fennrake-Session");
            if (path == "/api/alive" ? lease.renew(id) : lease.release(id)) {
                respond(jsonResponse(200, json::object()));
            } else {
                respond(jsonResponse(409, notTheHolder()));
            }
        } else if (path == "/api/event" && post) {
            if (!lease.renew(header(request, "X-Fennrake-Session"))) {
                respond(jsonResponse(409, notTheHolder()));
                return;
            }
            json event = json::parse(request.body(), nullptr, false);
            if (event.is_discarded() || !event.is_object()) {
                respond(jsonResponse(400, {{"error", "The event is not a JSON object."}}));
                return;
            }
            live->post(event, [respond](const Reply& reply) {
                respond(jsonResponse(reply.status, reply.body));
            });
        } else if (path == "/api/download" && get) {
            const std::string what = queryValue(target, "what").value_or("");
            const int run = runNumber(queryValue(target, "run"));
            if (run < 0) {
                respond(refusal(400, "The run must be given as a number: run=N."));
                return;
            }
            const std::optional<std::string> file = live->download(what, run);
            if (!file) {
                respond(refusal(404, "No such file: what=script|scene|before and run=N of a run."));
                return;
            }
            const std::string name = what == "script"  ? scriptFileName(run)
                                     : what == "scene" ? sceneFileName(run)
                                                       : beforeFileName(run);
            HttpResponse response = httpResponse(
                200,
                what == "script" ? "text/plain; charset=utf-8" : "application/json; charset=utf-8",
                *file);
            response.set(http::field::content_disposition, "attachment; filename=\"" + name + "\"");
            respond(std::move(response));
        } else {
            respond(refusal(404, "Not found."));
        }
    };

    HttpServer server(handle, trusted);
    bound = server.listen(port);
    if (bound <= 0) {
        std::cerr << "fennrake-host: serve: cannot listen on 127.0.0.1:" << port << "\n";
        return 2;
    }
    // The session is made after the server and so ended before it: an answer it still owes
    // goes to a connection whose loop is still there.
    LiveSession session(module, scene, setup);
    live = &session;

    out << "Live dialog of " << setup.modulePath << " on " << setup.scenePath << "\n"
        << "Listening on 127.0.0.1:" << bound << "\n"
        << "Open: http://127.0.0.1:" << bound << "/?token=" << token << "\n"
        << "Stop with Ctrl+C." << std::endl;

    server.start();
    signalStop.start([&] {
        session.stop();
        server.stop();
    });
    session.run();
    server.stop();
    server.wait();
    out << "Stopped." << std::endl;
    return 0;
}

}  // namespace fennrake_host::live
