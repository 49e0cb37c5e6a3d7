#pragma once
// The words the server and the class's run keeper exchange over the keeper's
// Unix socket: one datagram per message, its fields separated by NUL bytes,
// a run's terminal passed beside it as a descriptor.
#include <string>
#include <vector>

namespace classroom {

constexpr int kKeeperProtocol = 1;
constexpr const char* kKeeperSocketName = "runs.sock";  // in the class directory, 0600

struct KeeperMessage {
  std::vector<std::string> fields;
  int fd = -1;  // owned by the receiver

  const std::string& word() const;                // the first field, or empty
  const std::string& field(std::size_t i) const;  // or empty
  long number(std::size_t i) const;               // or -1
};

// Sends one message, with `fd` beside it when not -1. False when the other
// side is gone.
bool send_message(int sock, const std::vector<std::string>& fields, int fd = -1);

enum class Sent { Done, Full, Gone };
// One message without waiting: Full while the other side's queue has no room
// for it (a few messages: its reader is behind).
Sent try_send_message(int sock, const std::vector<std::string>& fields);

enum class Received { Message, Nothing, Closed };
// One message if one is waiting (`wait_ms` 0: none is waited for).
Received receive_message(int sock, KeeperMessage& out, int wait_ms = 0);

// The socket's path, reached through the open class directory `dir_fd` so
// that a long directory name fits in a socket address.
std::string keeper_socket_path(int dir_fd);

}  // namespace classroom
