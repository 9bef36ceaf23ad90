// The live dialog's HTTP/1.1 server (Boost.Beast on Boost.Asio): one thread serves every
// connection from one event loop, so no client, however slow, holds a thread.
//   - At most `maxConnections` connections at once. A newcomer beyond them pushes out the
//     oldest connection that never sent a trusted request (one with the token), so that
//     clients without the token cannot crowd out the page; when every connection sent one,
//     the newcomer is answered 503 and closed at once.
//   - A request's head and body must arrive within `requestDeadline` in total (from the moment
//     the server starts waiting for it), else the connection is closed.
//   - The body limit counts the bytes of the body as received, whatever the encoding (chunked
//     included); a Content-Length above it is refused before any of the body is read (413).
//   - Requests on one connection are read one at a time and answered in order: a pipelined
//     request is read only once the one before it is answered.
//   - stop() ends the loop at once, whatever the clients do.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace fennrake_host::live {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;
// Answers a request; called exactly once, from any thread.
using HttpRespond = std::function<void(HttpResponse)>;
using HttpHandler = std::function<void(const HttpRequest&, HttpRespond)>;
// True for a request of a client that is known (it carries the token).
using HttpTrust = std::function<bool(const HttpRequest&)>;

struct HttpLimits {
    size_t maxConnections = 512;
    size_t maxBody = 64 * 1024;
    size_t maxHead = 16 * 1024;
    std::chrono::milliseconds requestDeadline{10000};
    std::chrono::milliseconds writeDeadline{10000};
};

// A response with the given status, content type and body, not to be cached nor sniffed.
HttpResponse httpResponse(unsigned status, std::string contentType, std::string body);

// The path of a request target (before any '?').
std::string_view targetPath(std::string_view target);
// The value of a query parameter of a request target, percent-decoded ('+' is a space);
// nullopt when it is not there.
std::optional<std::string> queryValue(std::string_view target, std::string_view name);

class HttpServer {
  public:
    HttpServer(HttpHandler handler, HttpTrust trusted, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) with SO_REUSEADDR only; the port bound, or
    // 0 when it cannot be had.
    int listen(int port);
    // Serves on a thread of its own until stop().
    void start();
    // Any thread, also before start(): ends serving at once; the connections are closed.
    void stop();
    // Waits for the serving thread to end (after stop()).
    void wait();

    struct Shared;

  private:
    std::unique_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace fennrake_host::live
