#include "server/connections.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <memory>

#include "server/log.hpp"

namespace classroom {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr std::size_t kBodyLimit = 16 * 1024;
constexpr std::size_t kMessageLimit = 64 * 1024;

template <class Stream>
constexpr bool is_tls = std::is_same_v<Stream, TlsStream>;

// One browser tab's terminal connection: the run's output goes out in order,
// with no more than the configured amount waiting.
template <class Stream>
class TerminalSocket : public Viewer, public std::enable_shared_from_this<TerminalSocket<Stream>> {
 public:
  TerminalSocket(Stream&& stream, App& app, App::Admitted who, std::string peer)
      : ws_(std::move(stream)), app_(app), who_(std::move(who)), peer_(std::move(peer)) {}

  void run(Request req) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMessageLimit);
    ws_.async_accept(req, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->log_closed("the WebSocket handshake failed: " + ec.message());
      self->open_ = true;
      log_line("WebSocket of " + self->who_.student + " opened from " + self->peer_);
      self->answer(self->app_.runs.attach(self->who_.student, self->who_.data_dir, self));
      self->read();
    });
  }

  void output(std::string_view bytes) override {
    if (!open_ || closing_) return;
    if (!queue_.empty() && !queue_.back().text && !(writing_ && queue_.size() == 1))
      queue_.back().data.append(bytes);
    else
      queue_.push_back({false, std::string(bytes)});
    queued_ += bytes.size();
    write_next();
  }

  void notice(const std::string& json) override {
    if (!open_ || closing_) return;
    queue_.push_back({true, json});
    queued_ += json.size();
    write_next();
  }

  std::size_t backlog() const override { return queued_; }

  void close_taken_over() override {
    notice(R"({"type":"taken-over","message":"This run was taken over by another tab or device."})");
    close_after_queue(websocket::close_reason(websocket::close_code::policy_error, "taken over"));
  }

 private:
  struct Frame {
    bool text;
    std::string data;
  };

  void answer(AttachResult result) {
    switch (result) {
      case AttachResult::Full:
        notice(
            R"({"type":"refused","message":"The classroom has as many runs as it can take. Try again later."})");
        close_after_queue(websocket::close_reason(websocket::close_code::try_again_later, "full"));
        break;
      case AttachResult::Failed:
        notice(
            R"({"type":"refused","message":"The server cannot start your run just now. Tell your teacher."})");
        close_after_queue(websocket::close_reason(websocket::close_code::internal_error, "cannot start"));
        break;
      case AttachResult::Resumed:
      case AttachResult::TookOver:
        notice(R"({"type":"resumed"})");
        break;
      case AttachResult::Started:
        notice(R"({"type":"started"})");
        break;
    }
  }

  void read() {
    ws_.async_read(in_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->log_closed(ec == websocket::error::closed ? "closed by the page" : ec.message());
      std::string data = beast::buffers_to_string(self->in_.data());
      self->in_.consume(self->in_.size());
      if (self->ws_.got_text()) {
        if (data.find("\"new-run\"") != std::string::npos)
          self->answer(self->app_.runs.restart(self->who_.student, self->who_.data_dir, self));
      } else {
        self->app_.runs.input(self->who_.student, self.get(), data);
      }
      self->read();
    });
  }

  void write_next() {
    if (writing_ || !open_) return;
    if (queue_.empty()) {
      if (close_reason_) start_close();
      return;
    }
    writing_ = true;
    ws_.text(queue_.front().text);
    ws_.async_write(net::buffer(queue_.front().data),
                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      self->queued_ -= self->queue_.front().data.size();
                      self->queue_.pop_front();
                      if (ec) return self->log_closed("sending failed: " + ec.message());
                      self->write_next();
                      self->app_.runs.drained(self->who_.student);
                    });
  }

  void close_after_queue(websocket::close_reason reason) {
    close_reason_ = reason;
    write_next();
  }

  void start_close() {
    if (closing_) return;
    closing_ = true;
    ws_.async_close(*close_reason_, [self = this->shared_from_this()](beast::error_code) {
      self->log_closed("closed by the server");
    });
  }

  void log_closed(const std::string& why) {
    if (gone_) return;
    gone_ = true;
    open_ = false;
    queue_.clear();
    queued_ = 0;
    log_line("WebSocket of " + who_.student + " from " + peer_ + " ended: " + why);
    app_.runs.detach(who_.student, this);
  }

  websocket::stream<Stream> ws_;
  App& app_;
  App::Admitted who_;
  std::string peer_;
  beast::flat_buffer in_;
  std::deque<Frame> queue_;
  std::size_t queued_ = 0;
  bool open_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool gone_ = false;
  std::optional<websocket::close_reason> close_reason_;
};

template <class Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(Stream&& stream, App& app, std::string peer)
      : stream_(std::move(stream)), app_(app), peer_(std::move(peer)) {}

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
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::connection_reset || ec == net::error::eof)
      return shut();
    if (ec) {
      log_line("refused a request from " + peer_ + ": " + ec.message());
      Request bad;
      bad.version(11);
      bad.keep_alive(false);
      bool too_large = ec == http::error::body_limit || ec == http::error::header_limit;
      return write(make_response(bad, too_large ? http::status::payload_too_large : http::status::bad_request,
                                 "text/plain; charset=utf-8",
                                 too_large ? "The request is too large.\n" : "The request cannot be read.\n"),
                   true);
    }
    Request req = parser_->release();
    std::string_view target(req.target().data(), req.target().size());
    if (websocket::is_upgrade(req) && target.substr(0, target.find('?')) == "/ws") {
      auto admitted = app_.admit(req, peer_);
      if (auto* refusal = std::get_if<Response>(&admitted)) return write(std::move(*refusal), true);
      beast::get_lowest_layer(stream_).expires_never();
      std::make_shared<TerminalSocket<Stream>>(std::move(stream_), app_, std::get<App::Admitted>(admitted),
                                               peer_)
          ->run(std::move(req));
      return;
    }
    app_.handle(std::move(req), peer_,
                [self = this->shared_from_this()](Response res) { self->write(std::move(res), false); });
  }

  void write(Response res, bool close) {
    if (close) res.keep_alive(false);
    auto owned = std::make_shared<Response>(std::move(res));
    http::async_write(stream_, *owned,
                      [self = this->shared_from_this(), owned](beast::error_code ec, std::size_t) {
                        if (ec || !owned->keep_alive()) return self->shut();
                        self->read();
                      });
  }

  void shut() {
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
  App& app_;
  std::string peer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

void accept_next(App& app, tcp::acceptor& acceptor, net::ssl::context* tls) {
  acceptor.async_accept(app.io, [&app, &acceptor, tls](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      beast::error_code peer_ec;
      auto endpoint = socket.remote_endpoint(peer_ec);
      std::string peer = peer_ec ? "an unknown address" : endpoint.address().to_string();
      if (tls)
        std::make_shared<HttpConnection<TlsStream>>(TlsStream(std::move(socket), *tls), app, peer)->run();
      else
        std::make_shared<HttpConnection<PlainStream>>(PlainStream(std::move(socket)), app, peer)->run();
    } else {
      // Out of descriptors, say: a pause before the next try, not a busy loop.
      log_line("cannot accept a connection: " + ec.message());
      auto pause = std::make_shared<net::steady_timer>(app.io, std::chrono::milliseconds(200));
      pause->async_wait(
          [&app, &acceptor, tls, pause](beast::error_code) { accept_next(app, acceptor, tls); });
      return;
    }
    accept_next(app, acceptor, tls);
  });
}

}  // namespace

void start_listening(App& app, tcp::acceptor& acceptor, net::ssl::context* tls) {
  accept_next(app, acceptor, tls);
}

}  // namespace classroom
