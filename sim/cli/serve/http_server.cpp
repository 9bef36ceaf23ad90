#include "sim/cli/serve/http_server.h"

#include <array>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <list>

namespace fennrake_host::live {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {
class Connection;
}

// The members a connection uses are declared before the loop: destroying the loop destroys the
// connections still waiting in it, which count themselves out.
struct HttpServer::Shared {
    HttpHandler handler;
    HttpTrust trusted;
    HttpLimits limits;
    std::atomic<size_t> connections{0};
    // The connections that have not yet sent a trusted request, oldest first (the loop's
    // thread only).
    std::list<std::weak_ptr<Connection>> strangers;
    net::io_context context{1};
    tcp::acceptor acceptor{context};
};

HttpResponse httpResponse(unsigned status, std::string contentType, std::string body) {
    HttpResponse response{static_cast<http::status>(status), 11};
    response.set(http::field::content_type, contentType);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.body() = std::move(body);
    return response;
}

std::string_view targetPath(std::string_view target) {
    return target.substr(0, target.find('?'));
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                   hexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

const boost::system::error_category& httpErrors() {
    static const beast::error_code code = http::error::end_of_stream;
    return code.category();
}

// One connection: reads a request, hands it to the handler, writes the answer, then reads the
// next. Everything but the handler's answer runs on the server's one thread.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket socket, HttpServer::Shared* shared)
        : stream_(std::move(socket)), shared_(shared) {
        ++shared_->connections;
    }
    ~Connection() {
        trust();
        --shared_->connections;
    }

    // Counts the connection among the strangers (once it is owned by a shared_ptr).
    void welcome() {
        stranger_ = shared_->strangers.insert(shared_->strangers.end(), weak_from_this());
    }

    // Makes room for a newcomer: closes the oldest connection that never sent a trusted
    // request. False when every connection did.
    static bool pushOutStranger(HttpServer::Shared& shared) {
        while (!shared.strangers.empty()) {
            const std::shared_ptr<Connection> oldest = shared.strangers.front().lock();
            if (oldest) {
                oldest->trust();  // out of the list: the next newcomer pushes out another
                oldest->close();
                return true;
            }
            shared.strangers.pop_front();
        }
        return false;
    }

    void readNext() {
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(shared_->limits.maxHead));
        parser_->body_limit(shared_->limits.maxBody);
        // One deadline for the whole request, head and body: a client that trickles its bytes
        // is cut off as surely as one that sends nothing.
        stream_.expires_after(shared_->limits.requestDeadline);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code error, size_t) { self->onRead(error); });
    }

  private:
    void onRead(beast::error_code error) {
        if (error == http::error::body_limit) {
            refuse(413, "The request is larger than this server takes (" +
                            std::to_string(shared_->limits.maxBody / 1024) + " KiB).");
            return;
        }
        if (error == http::error::header_limit) {
            refuse(431, "The request's head is too large.");
            return;
        }
        if (error && error.category() == httpErrors() && error != http::error::end_of_stream &&
            error != http::error::partial_message) {
            refuse(400, "The request is not HTTP/1.1 this server can read.");
            return;
        }
        if (error) {
            close();  // the client left, or its deadline passed
            return;
        }
        HttpRequest request = parser_->release();
        if (stranger_ && shared_->trusted && shared_->trusted(request)) {
            trust();
        }
        const bool keepAlive = request.keep_alive();
        auto self = shared_from_this();
        shared_->handler(request, [self, keepAlive](HttpResponse response) {
            net::post(self->stream_.get_executor(),
                      [self, keepAlive, response = std::move(response)]() mutable {
                          self->write(std::move(response), keepAlive);
                      });
        });
    }

    void write(HttpResponse response, bool keepAlive) {
        response.keep_alive(keepAlive);
        response.prepare_payload();
        response_ = std::make_shared<HttpResponse>(std::move(response));
        stream_.expires_after(shared_->limits.writeDeadline);
        http::async_write(stream_, *response_,
                          [self = shared_from_this(), keepAlive](beast::error_code error, size_t) {
                              self->response_.reset();
                              if (error) {
                                  self->close();
                              } else if (!keepAlive) {
                                  self->linger();
                              } else {
                                  self->readNext();
                              }
                          });
    }

    // Answers a request that cannot be read whole and closes the connection after it.
    void refuse(unsigned status, const std::string& message) {
        write(httpResponse(status, "text/plain; charset=utf-8", message + "\n"), false);
    }

    // Ends the sending side, then reads and drops what the client still sends until it closes
    // or two seconds have passed in all, so that the answer is not lost to a reset.
    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(std::chrono::seconds(2));  // for every read that follows
        drain();
    }

    void drain() {
        stream_.async_read_some(net::buffer(drain_),
                                [self = shared_from_this()](beast::error_code error, size_t) {
                                    if (error) {
                                        self->close();
                                    } else {
                                        self->drain();
                                    }
                                });
    }

    void trust() {
        if (stranger_) {
            shared_->strangers.erase(*stranger_);
            stranger_.reset();
        }
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    HttpServer::Shared* shared_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<HttpResponse> response_;
    std::array<char, 4096> drain_{};
    std::optional<std::list<std::weak_ptr<Connection>>::iterator> stranger_;
};

void acceptNext(HttpServer::Shared* shared) {
    shared->acceptor.async_accept([shared](beast::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted || !shared->acceptor.is_open()) {
            return;
        }
        if (!error) {
            if (shared->connections.load() >= shared->limits.maxConnections &&
                !Connection::pushOutStranger(*shared)) {
                // Every connection is the page's own: the newcomer is refused at once, with a
                // short answer if the socket takes it now.
                static const char kBusy[] =
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                    "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
                beast::error_code ignored;
                socket.non_blocking(true, ignored);
                socket.write_some(net::buffer(kBusy, sizeof kBusy - 1), ignored);
                socket.close(ignored);
            } else {
                beast::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                const auto connection = std::make_shared<Connection>(std::move(socket), shared);
                connection->welcome();
                connection->readNext();
            }
        }
        acceptNext(shared);
    });
}

}  // namespace

std::optional<std::string> queryValue(std::string_view target, std::string_view name) {
    const size_t mark = target.find('?');
    if (mark == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const size_t equals = pair.find('=');
        if (percentDecoded(pair.substr(0, equals)) == name) {
            return equals == std::string_view::npos ? std::string()
                                                    : percentDecoded(pair.substr(equals + 1));
        }
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
    return std::nullopt;
}

HttpServer::HttpServer(HttpHandler handler, HttpTrust trusted, HttpLimits limits)
    : shared_(std::make_unique<Shared>()) {
    shared_->handler = std::move(handler);
    shared_->trusted = std::move(trusted);
    shared_->limits = limits;
}

HttpServer::~HttpServer() {
    stop();
    wait();
}

int HttpServer::listen(int port) {
    beast::error_code error;
    tcp::acceptor& acceptor = shared_->acceptor;
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(), static_cast<uint16_t>(port));
    acceptor.open(endpoint.protocol(), error);
    // SO_REUSEADDR only (not SO_REUSEPORT): a port left in TIME_WAIT can be had again, a port
    // in use by another program cannot be shared with it.
    if (!error)
        acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error) {
        acceptor.close(error);
        return 0;
    }
    return acceptor.local_endpoint().port();
}

void HttpServer::start() {
    acceptNext(shared_.get());
    thread_ = std::thread([shared = shared_.get()] { shared->context.run(); });
}

void HttpServer::stop() {
    shared_->context.stop();
}

void HttpServer::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace fennrake_host::live
