#pragma once
// A WebSocket client connection on loopback for the benchmarks, driven by
// the caller's poll loop: non-blocking connect, the upgrade, and frames
// each way (client frames masked). Only what a terminal page needs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace classroom::bench {

struct WsMessage {
  bool text = false;
  std::string payload;
};

class WebSocket {
 public:
  // Starts connecting to 127.0.0.1:port from the loopback address `source`
  // (host order); `cookie` may be empty. -1 fd on failure.
  WebSocket(unsigned short port, const std::string& path, const std::string& cookie, std::uint32_t source);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  int fd() const { return fd_; }
  bool open() const { return state_ == State::Open; }
  bool failed() const { return state_ == State::Failed || state_ == State::Closed; }
  int refused_status() const { return refused_; }  // the HTTP status of a refused upgrade

  // Call when the descriptor is readable (or writable while connecting).
  // Hands each whole message that came to `sink`; false once the
  // connection has failed or closed.
  template <class Sink>
  bool on_ready(Sink&& sink);

  void send(std::string_view payload, bool text);
  std::size_t wire_bytes() const { return wire_; }  // received after the upgrade's reply
  bool wants_write() const { return state_ == State::Connecting; }

 private:
  enum class State { Connecting, Upgrading, Open, Failed, Closed };
  bool step(WsMessage& msg, bool& got);
  void write_all(std::string_view bytes);

  int fd_ = -1;
  State state_ = State::Connecting;
  std::string request_;
  std::string in_;
  std::string partial_;  // a fragmented message so far
  bool partial_text_ = false;
  std::size_t wire_ = 0;
  int refused_ = 0;
};

template <class Sink>
bool WebSocket::on_ready(Sink&& sink) {
  WsMessage msg;
  bool got = false;
  while (step(msg, got)) {
    if (!got) return true;
    sink(msg);
    got = false;
  }
  return false;
}

}  // namespace classroom::bench
