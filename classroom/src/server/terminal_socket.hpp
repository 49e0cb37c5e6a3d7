#pragma once
// One browser tab's terminal connection, over a plain or a TLS stream.
//
// The socket owns its send queue and the frame being sent, which only the
// write handler lets go: a close, a failed read or a run that lets go never
// touches a frame that a write may still be sending. A failed read or write only stops that side;
// the socket leaves its run in one place (leave), once.
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/app.hpp"
#include "server/http_text.hpp"
#include "server/log.hpp"

namespace classroom {

constexpr std::size_t kWebSocketMessageLimit = 64 * 1024;
constexpr std::size_t kReadPiece = 256;  // more than a key or a page's message

template <class Stream>
class TerminalSocket : public Viewer,
                       public SignedIn,
                       public std::enable_shared_from_this<TerminalSocket<Stream>> {
 public:
  TerminalSocket(Stream&& stream, std::shared_ptr<App> app, App::Admitted who, std::string peer,
                 std::shared_ptr<void> slot)
      : ws_(std::move(stream)),
        class_(std::move(app)),
        app_(*class_),
        who_(std::move(who)),
        peer_(std::move(peer)),
        slot_(std::move(slot)) {}

  void run(const Request& req) {
    namespace websocket = boost::beast::websocket;
    boost::beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(boost::beast::role_type::server));
    ws_.read_message_max(kWebSocketMessageLimit);
    ws_.async_accept(req, [self = this->shared_from_this()](boost::beast::error_code ec) {
      if (ec) return self->leave("the WebSocket handshake failed: " + ec.message());
      self->open_ = true;
      ++self->app_.open_terminals;
      log_line("WebSocket of " + self->who_.run + " opened from " + self->peer_);
      self->app_.watch(self->who_.token_hash, self);
      if (!self->who_.problem.empty()) {
        self->refuse(self->who_.problem, websocket::close_code::internal_error);
      } else {
        self->answer(self->app_.runs.attach(self->who_.run, self->who_.data_dir, self));
      }
      self->read();
    });
  }

  void output(std::string_view bytes) override {
    if (!accepting()) return;
    // Output joins the last frame waiting; the one being sent is apart.
    if (!waiting_.empty() && !waiting_.back().text)
      waiting_.back().data.append(bytes);
    else
      waiting_.push_back({false, std::string(bytes)});
    queued_ += bytes.size();
    write_next();
  }

  void notice(const std::string& json) override {
    if (!accepting()) return;
    waiting_.push_back({true, json});
    queued_ += json.size();
    write_next();
  }

  std::size_t backlog() const override { return queued_; }

  void close_taken_over() override {
    notice(R"({"type":"taken-over","message":"This run was taken over by another tab or device."})");
    close_after_queue(boost::beast::websocket::close_reason(boost::beast::websocket::close_code::policy_error,
                                                            "taken over"));
  }

  void run_failed() override {
    if (accepting()) answer(AttachResult::Failed);
  }

  // The session this connection was opened with is no longer valid.
  void signed_out() override {
    if (!accepting()) return;
    log_line("the session of " + who_.student + " has ended: their connection from " + peer_ + " is closed");
    refuse("You have been signed out. Sign in again to go on.",
           boost::beast::websocket::close_code::policy_error);
  }

 private:
  struct Frame {
    bool text;
    std::string data;
  };

  bool accepting() const { return open_ && !close_reason_ && !gone_; }

  void refuse(const std::string& message, boost::beast::websocket::close_code code) {
    notice(R"({"type":"refused","message":")" + json_escape(message) + "\"}");
    close_after_queue(boost::beast::websocket::close_reason(code, "refused"));
  }

  void answer(AttachResult result) {
    using boost::beast::websocket::close_code;
    app_.attached(result);
    switch (result) {
      case AttachResult::Full:
        return refuse("The classroom has as many runs as it can take. Try again later.",
                      close_code::try_again_later);
      case AttachResult::Failed:
        return refuse("The server cannot start your run just now. Tell your teacher.",
                      close_code::internal_error);
      case AttachResult::Resumed:
      case AttachResult::TookOver:
        return notice(R"({"type":"resumed"})");
      case AttachResult::Started:
        return notice(R"({"type":"started"})");
      case AttachResult::Unchanged:
        return;
    }
  }

  // A message is read in pieces of the chunk's size, so an idle connection
  // holds no buffer for a message that may never come; a message longer
  // than a piece is gathered whole before it is taken.
  void read() {
    ws_.async_read_some(boost::asio::buffer(chunk_), [self = this->shared_from_this()](
                                                         boost::beast::error_code ec, std::size_t n) {
      namespace websocket = boost::beast::websocket;
      if (ec) return self->leave(ec == websocket::error::closed ? "closed by the page" : ec.message());
      std::string_view piece(self->chunk_.data(), n);
      bool whole = self->ws_.is_message_done();
      if (!whole || !self->gathered_.empty()) {
        self->gathered_.append(piece);
        if (!whole) return self->read();
        piece = self->gathered_;
      }
      self->take(piece);
      std::string().swap(self->gathered_);
      self->read();
    });
  }

  void take(std::string_view message) {
    if (!accepting() || !who_.problem.empty()) return;
    if (ws_.got_text()) {
      if (message.find("\"new-run\"") != std::string_view::npos)
        answer(app_.runs.restart(who_.run, who_.data_dir, this->shared_from_this()));
    } else {
      app_.runs.input(who_.run, this, message);
    }
  }

  void write_next() {
    if (writing_ || !open_ || gone_) return;
    if (waiting_.empty()) {
      if (close_reason_) start_close();
      return;
    }
    writing_ = true;
    sending_ = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    ws_.text(sending_.text);
    ws_.async_write(boost::asio::buffer(sending_.data),
                    [self = this->shared_from_this()](boost::beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      self->queued_ -= self->sending_.data.size();
                      std::string().swap(self->sending_.data);
                      if (ec) return self->leave("sending failed: " + ec.message());
                      self->write_next();
                      if (!self->gone_) self->app_.runs.drained(self->who_.run);
                    });
  }

  void close_after_queue(boost::beast::websocket::close_reason reason) {
    if (close_reason_ || gone_) return;
    close_reason_ = reason;
    write_next();
  }

  void start_close() {
    if (closing_) return;
    closing_ = true;
    ws_.async_close(*close_reason_, [self = this->shared_from_this()](boost::beast::error_code) {
      self->leave("closed by the server");
    });
  }

  // The one way out: the run and the class forget this connection. The
  // queue stays as it is until the socket itself goes.
  void leave(const std::string& why) {
    if (gone_) return;
    gone_ = true;
    if (!open_) return log_line("WebSocket of " + who_.run + " from " + peer_ + " failed: " + why);
    log_line("WebSocket of " + who_.run + " from " + peer_ + " ended: " + why);
    --app_.open_terminals;
    app_.sockets.remove(this);
    if (who_.problem.empty()) app_.runs.detach(who_.run, this);
    // A read or a write that failed: the other side stops too. A write in
    // flight ends with its own error and pops its own frame.
    if (!closing_) {
      boost::beast::error_code ignored;
      boost::beast::get_lowest_layer(ws_).socket().close(ignored);
    }
  }

  boost::beast::websocket::stream<Stream> ws_;
  std::shared_ptr<App> class_;  // held while the connection lasts, even if its class is no longer served
  App& app_;
  App::Admitted who_;
  std::string peer_;
  std::shared_ptr<void> slot_;  // the connection's place under the per-address cap
  std::array<char, kReadPiece> chunk_{};
  std::string gathered_;  // a message longer than a piece, until its end
  std::vector<Frame> waiting_;
  Frame sending_{};  // while writing_
  std::size_t queued_ = 0;
  bool open_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool gone_ = false;
  std::optional<boost::beast::websocket::close_reason> close_reason_;
};

}  // namespace classroom
