/*
 * Packs strings, and at most one descriptor, into a datagram and unpacks them at the other end.
 * Both senders build an Outgoing for sendmsg: send_message waits a while for room,
 * try_send_message reports a full queue at once. receive_message fills a KeeperMessage, whose
 * accessors answer an empty string or -1 for a field that is absent, so callers need not check the
 * count first.
 */
#include "keeper/keeper_link.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace classroom {

namespace {

// The size of the receive buffer; recvmsg drops whatever part of a datagram goes beyond it.
constexpr std::size_t kMaxMessage = 16 * 1024;

}  // namespace

const std::string& KeeperMessage::word() const { return field(0); }

const std::string& KeeperMessage::field(std::size_t i) const {
  // Static, so the reference returned for an absent field outlives the call.
  static const std::string none;
  return i < fields.size() ? fields[i] : none;
}

long KeeperMessage::number(std::size_t i) const {
  const std::string& f = field(i);
  if (f.empty()) return -1;
  char* end = nullptr;
  long v = std::strtol(f.c_str(), &end, 10);
  // The whole field must be used up: 12 gives 12, 12x gives -1.
  return *end == '\0' ? v : -1;
}

namespace {

// One message as sendmsg takes it; the body and the control space live here.
struct Outgoing {
  std::string body;
  iovec iov{};
  msghdr msg{};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};

  Outgoing(const std::vector<std::string>& fields, int fd) {
    for (const std::string& f : fields) {
      body += f;
      body.push_back('\0');
    }
    iov = {body.data(), body.size()};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (fd >= 0) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
  }
  // msg points at this object's own iov and control, so a copy would still point into the
  // original.
  Outgoing(const Outgoing&) = delete;
  Outgoing& operator=(const Outgoing&) = delete;
};

}  // namespace

bool send_message(int sock, const std::vector<std::string>& fields, int fd) {
  Outgoing out(fields, fd);
  for (;;) {
    ssize_t n = ::sendmsg(sock, &out.msg, MSG_NOSIGNAL);
    if (n >= 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      // Waits up to five seconds for room and tries again; without room by then the send fails.
      pollfd p{sock, POLLOUT, 0};
      if (::poll(&p, 1, 5000) > 0) continue;
    }
    return false;
  }
}

Sent try_send_message(int sock, const std::vector<std::string>& fields) {
  Outgoing out(fields, -1);
  for (;;) {
    if (::sendmsg(sock, &out.msg, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return Sent::Done;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? Sent::Full : Sent::Gone;
  }
}

Received receive_message(int sock, KeeperMessage& out, int wait_ms) {
  out = {};
  if (wait_ms > 0) {
    pollfd p{sock, POLLIN, 0};
    int r;
    while ((r = ::poll(&p, 1, wait_ms)) < 0 && errno == EINTR) {}
    if (r == 0) return Received::Nothing;
  }
  std::string body(kMaxMessage, '\0');
  iovec iov{body.data(), body.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // Room for four descriptors though one is kept, so extra ones are received and can be closed.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  while ((n = ::recvmsg(sock, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {}
  if (n < 0) return errno == EAGAIN ? Received::Nothing : Received::Closed;
  if (n == 0) return Received::Closed;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // cmsg_len includes the header: with two four-byte descriptors, 8 bytes remain and count is 2.
    std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (out.fd < 0)
        out.fd = fd;
      else
        ::close(fd);  // one descriptor per message; any more are not ours to keep
    }
  }
  body.resize(static_cast<std::size_t>(n));
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = body.find('\0', at);
    if (end == std::string::npos) end = body.size();
    out.fields.push_back(body.substr(at, end - at));
    at = end + 1;
  }
  return Received::Message;
}

std::string keeper_socket_path(int dir_fd) {
  // The path works only in this process and only while dir_fd is open.
  return "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kKeeperSocketName;
}

}  // namespace classroom
