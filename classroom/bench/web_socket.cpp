/*
 * Runs the client side of a WebSocket as a state machine over one non-blocking socket. The
 * constructor starts the connect and only prepares the upgrade request; the first step after that
 * sends it, and later steps collect bytes in in_ until the reply, and then each frame, is whole. A
 * step that returns true with got set delivers a message, true without it means nothing more for
 * now, and false means the connection is over. Failed and Closed are final, and the descriptor
 * stays open until the destructor.
 */
#include "web_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace classroom::bench {

namespace {

constexpr unsigned char kFin = 0x80;
enum Opcode : unsigned char { kContinue = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

// The length takes the shortest of three forms: below 126 it fits the second byte, below 65536 it
// follows in two bytes, otherwise in eight, high byte first. For 300 bytes the header reads 0x81
// (text), 0xFE, 0x01, 0x2C, then the mask key.
std::string frame(unsigned char opcode, std::string_view payload) {
  std::string f;
  f += static_cast<char>(kFin | opcode);
  std::size_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(0x80 | 127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  const unsigned char mask[4] = {0x37, 0xA1, 0x5C, 0x0E};  // any key will do on loopback
  f.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
  return f;
}

}  // namespace

WebSocket::WebSocket(unsigned short port, const std::string& path, const std::string& cookie,
                     std::uint32_t source) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    state_ = State::Failed;
    return;
  }
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The port stays 0, so the kernel picks one and only the source address is fixed.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(source);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    state_ = State::Failed;
    return;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    state_ = State::Failed;
    return;
  }
  std::string host = "127.0.0.1:" + std::to_string(port);
  request_ = "GET " + path + " HTTP/1.1\r\nHost: " + host +
             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
             "Origin: http://" +
             host + "\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
}

WebSocket::~WebSocket() {
  if (fd_ >= 0) ::close(fd_);
}

void WebSocket::write_all(std::string_view bytes) {
  // Small writes on loopback; a full socket buffer waits for it to drain.
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // by default end the process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      ::usleep(100);
    } else {
      state_ = State::Failed;
      return;
    }
  }
}

void WebSocket::send(std::string_view payload, bool text) {
  // Payloads given before the upgrade is done, or after the end, are dropped without an error.
  if (state_ != State::Open) return;
  write_all(frame(text ? kText : kBinary, payload));
}

// One step: reads what is there and takes out at most one whole message.
bool WebSocket::step(WsMessage& msg, bool& got) {
  if (state_ == State::Failed || state_ == State::Closed) return false;
  if (state_ == State::Connecting) {
    // A non-blocking connect leaves its outcome in SO_ERROR. Zero also reads back while the
    // connect is still pending, so the caller has to wait for the socket to become writable first.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      state_ = State::Failed;
      return false;
    }
    state_ = State::Upgrading;
    write_all(request_);
    return state_ != State::Failed;
  }
  // Messages already whole in the buffer come first; then one read.
  for (bool read = false;; read = true) {
    for (;;) {
      if (state_ == State::Upgrading) {
        auto end = in_.find("\r\n\r\n");
        if (end == std::string::npos) break;
        // The code follows "HTTP/1.1 ", which is nine characters long.
        int status = in_.size() > 12 ? std::atoi(in_.c_str() + 9) : 0;
        if (status != 101) {
          refused_ = status;
          state_ = State::Failed;
          return false;
        }
        in_.erase(0, end + 4);
        // Frames may arrive in the same read as the reply. They are counted here because the count
        // after recv skips bytes read while upgrading.
        wire_ += in_.size();
        state_ = State::Open;
        continue;
      }
      if (in_.size() < 2) break;
      auto b = [&](std::size_t i) { return static_cast<unsigned char>(in_[i]); };
      unsigned char opcode = b(0) & 0x0F;
      bool fin = b(0) & kFin;
      std::size_t len = b(1) & 0x7F, head = 2;
      if (len == 126) {
        if (in_.size() < 4) break;
        len = (std::size_t(b(2)) << 8) | b(3);
        head = 4;
      } else if (len == 127) {
        if (in_.size() < 10) break;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | b(2 + i);
        head = 10;
      }
      // An incomplete frame stays in in_ untouched, and its header is parsed again once more bytes
      // have come.
      if (in_.size() < head + len) break;
      std::string payload = in_.substr(head, len);
      in_.erase(0, head + len);
      if (opcode == kPing) {
        write_all(frame(kPong, payload));
        continue;
      }
      if (opcode == kPong) continue;
      if (opcode == kClose) {
        state_ = State::Closed;
        return false;
      }
      // Continuation frames carry no type of their own, so the one from the first fragment holds
      // for the whole message. Pings and pongs between fragments were handled above and leave
      // partial_ alone.
      if (opcode != kContinue) partial_text_ = opcode == kText;
      partial_ += payload;
      if (!fin) continue;
      msg.text = partial_text_;
      // The swap moves the message out without a copy but brings the caller's previous payload in,
      // hence the clear.
      msg.payload.swap(partial_);
      partial_.clear();
      got = true;
      return true;
    }
    if (read) return true;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n == 0) {
      state_ = State::Closed;
      return false;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return true;
      state_ = State::Failed;
      return false;
    }
    in_.append(buf, static_cast<std::size_t>(n));
    if (state_ == State::Open) wire_ += static_cast<std::size_t>(n);
  }
}

}  // namespace classroom::bench
