/*
 * Accepts TCP connections, applies the caps on open ones, and serves HTTP on each, with or without
 * TLS, until it ends or becomes a terminal's WebSocket. Accepting goes on as a chain in which one
 * accept's handler leads to the next; a connection goes round from read to on_read to write while
 * its responses keep it alive. No list of connections is kept: the handler of each pending
 * operation holds a shared_ptr to its connection. The slot that counts a connection passes on to
 * its terminal socket, so an upgraded one still counts.
 */
#include "server/connections.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <memory>

#include "auth/client_address.hpp"
#include "server/log.hpp"
#include "server/terminal_socket.hpp"

namespace classroom {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

// A connection has this long for each request's headers and body: an idle
// connection, or one that has not signed in, is closed soon after.
constexpr auto kRequestTimeout = std::chrono::seconds(10);
constexpr std::size_t kBodyLimit = 16 * 1024;

template <class Stream>
constexpr bool is_tls = std::is_same_v<Stream, TlsStream>;

template <class Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(Stream&& stream, School& school, std::string peer, std::shared_ptr<void> slot)
      : stream_(std::move(stream)), school_(school), peer_(std::move(peer)), slot_(std::move(slot)) {}

  // The object must already be owned by a shared_ptr, since shared_from_this throws without one;
  // this is why the constructor starts nothing.
  void run() {
    if constexpr (is_tls<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
      stream_.async_handshake(
          net::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
            if (ec) return log_line("TLS handshake with " + self->peer_ + " failed: " + ec.message());
            self->read();
          });
    } else {
      read();
    }
  }

 private:
  void read() {
    // A parser takes one message only, so each request gets a new one. The buffer stays, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    // A peer that closes, resets or stays silent is an ordinary end: it gets no answer and no log
    // line.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::connection_reset || ec == net::error::eof)
      return shut();
    if (ec) {
      log_event(LogKind::RefusedRequest, "refused a request from " + peer_ + ": " + ec.message());
      // There is no complete request to answer, so the response is built from a bare HTTP/1.1 one.
      // The connection then closes, because where a next request would start is not known.
      Request bad;
      bad.version(11);
      bad.keep_alive(false);
      auto status = ec == http::error::header_limit ? http::status::request_header_fields_too_large
                    : ec == http::error::body_limit ? http::status::payload_too_large
                                                    : http::status::bad_request;
      return write(make_response(bad, status, "text/plain; charset=utf-8",
                                 status == http::status::bad_request ? "The request cannot be read.\n"
                                                                     : "The request is too large.\n"),
                   true);
    }
    Request req = parser_->release();
    std::string_view target(req.target().data(), req.target().size());
    // The query is cut off first, so "/a/ws?x=1" is looked up as "/a/ws". An upgrade for another
    // path goes on to handle() below like a plain request.
    auto found = websocket::is_upgrade(req) ? school_.find(target.substr(0, target.find('?'))) : std::nullopt;
    if (found && found->path == "/ws") {
      // The answer may come after on_read has returned, and the WebSocket handshake still needs
      // the request then, so the callback shares ownership of it.
      auto upgrade = std::make_shared<Request>(std::move(req));
      std::shared_ptr<App> app = found->app;
      LogClass named(app->place.name);
      app->admit(*upgrade, peer_, [self = this->shared_from_this(), upgrade, app](App::Admission admitted) {
        if (auto* refusal = std::get_if<Response>(&admitted)) return self->write(std::move(*refusal), true);
        // The deadline set in read() would otherwise still run and cut the terminal off within
        // seconds.
        beast::get_lowest_layer(self->stream_).expires_never();
        // The stream is moved away here, so this connection must start nothing more on it.
        std::make_shared<TerminalSocket<Stream>>(std::move(self->stream_), app,
                                                 std::get<App::Admitted>(std::move(admitted)), self->peer_,
                                                 self->slot_)
            ->run(*upgrade);
      });
      return;
    }
    school_.handle(std::move(req), peer_,
                   [self = this->shared_from_this()](Response res) { self->write(std::move(res), false); });
  }

  void write(Response res, bool close) {
    if (close) res.keep_alive(false);
    // async_write keeps only a reference to the message; the handler holds it until the write is
    // done.
    auto owned = std::make_shared<Response>(std::move(res));
    http::async_write(stream_, *owned,
                      [self = this->shared_from_this(), owned](beast::error_code ec, std::size_t) {
                        if (ec || !owned->keep_alive()) return self->shut();
                        self->read();
                      });
  }

  void shut() {
    // TLS says goodbye in both directions, with five seconds for the peer to answer. A plain
    // socket closes only its sending side, so that the peer can still read the last response.
    if constexpr (is_tls<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
    } else {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  Stream stream_;
  School& school_;
  std::string peer_;
  std::shared_ptr<void> slot_;  // the connection's place under the per-address cap
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

// A connection's place under the caps, given back when the last of its
// owners (the HTTP connection, then its terminal socket) goes.
std::shared_ptr<void> hold_place(School& app, const std::string& address) {
  // The counts may be gone first: handlers still held when the server stops
  // are destroyed with the I/O context, after the rest.
  std::weak_ptr<ConnectionCounts> counts = app.connections;
  // The pointer is null, but the deleter still runs once, when the last copy goes.
  return std::shared_ptr<void>(nullptr, [counts, address](void*) {
    if (auto c = counts.lock()) c->give_back(address);
  });
}

// Whether a new connection from `address` may stay; when not, it is closed at
// once, and the cap is said once in the log, not per connection.
bool admit_connection(School& app, const std::string& address) {
  auto& counts = *app.connections;
  // The total is tested before take(), so a refusal here has no place to give back.
  if (app.max_connections > 0 && counts.total() >= app.max_connections) {
    if (counts.note_total_cap(app.max_connections))
      log_event(LogKind::ConnectionCap,
                "connections: " + std::to_string(counts.total()) +
                    " are open, as many as the server takes; new ones are closed at once "
                    "until some end");
    return false;
  }
  const ServerSettings& settings = app.settings();
  // An address that is_trusted accepts gets 0, which means no cap of its own; the total cap above
  // still holds for it.
  int cap = is_trusted(address, settings.trusted_proxies) ? 0 : settings.connections_per_address;
  if (!counts.take(address, cap)) {
    if (counts.note_address_cap(address))
      log_event(LogKind::ConnectionCap,
                "connections: " + address + " has " + std::to_string(cap) +
                    " open, the most one address may have; more from it are closed at "
                    "once until some end");
    return false;
  }
  return true;
}

// The school, the acceptor and the TLS context are held without ownership and must outlive the
// pending accept.
void accept_next(School& app, tcp::acceptor& acceptor, net::ssl::context* tls) {
  acceptor.async_accept([&app, &acceptor, tls](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      beast::error_code peer_ec;
      auto endpoint = socket.remote_endpoint(peer_ec);
      // This text is the key for both taking and giving back a place; peers whose address cannot
      // be read share one count.
      std::string peer = peer_ec ? "an unknown address" : endpoint.address().to_string();
      if (!admit_connection(app, peer)) {
        beast::error_code ignored;
        socket.close(ignored);
        accept_next(app, acceptor, tls);
        return;
      }
      // A terminal's small frames go out as they come, not held back to be
      // joined with the next.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      if (tls) {
        std::make_shared<HttpConnection<TlsStream>>(TlsStream(std::move(socket), *tls), app, peer,
                                                    hold_place(app, peer))
            ->run();
      } else {
        std::make_shared<HttpConnection<PlainStream>>(PlainStream(std::move(socket)), app, peer,
                                                      hold_place(app, peer))
            ->run();
      }
    } else {
      // Out of descriptors, say: a pause before the next try, not a busy loop.
      log_event(LogKind::ConnectionCap, "cannot accept a connection: " + ec.message());
      // The handler holds the timer, since destroying it on leaving this block would cancel the
      // wait. The return below keeps a second accept chain from starting beside the delayed one.
      auto pause =
          std::make_shared<net::steady_timer>(acceptor.get_executor(), std::chrono::milliseconds(200));
      pause->async_wait(
          [&app, &acceptor, tls, pause](beast::error_code) { accept_next(app, acceptor, tls); });
      return;
    }
    accept_next(app, acceptor, tls);
  });
}

}  // namespace

void start_listening(School& app, tcp::acceptor& acceptor, net::ssl::context* tls) {
  accept_next(app, acceptor, tls);
}

}  // namespace classroom
