#pragma once
// The two web terminals a teacher could pick instead, from bench/peers/:
// terminado (Debian's python3-terminado on tornado) and node-pty with ws,
// each started on loopback, serving PROGRAM started in DIR on an 80 x 25
// pty per WebSocket connection.
#include <sys/types.h>

#include <string>

namespace classroom::bench {

struct PeerServer {
  pid_t pid = -1;
  unsigned short port = 0;
};

// `argv0` runs `script PROGRAM DIR`; the script prints "listening PORT".
PeerServer start_peer(const std::string& argv0, const std::string& script, const std::string& program,
                      const std::string& dir);

}  // namespace classroom::bench
