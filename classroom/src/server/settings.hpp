#pragma once
// Everything `serve` can be told, with the defaults a class gets.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "auth/rate_limit.hpp"
#include "auth/sign_in_throttle.hpp"
#include "runs/pty_spawn.hpp"

namespace classroom {

struct ServerSettings {
  std::string class_dir;        // a class directory, or a school: a directory of them
  std::string base_path = "/";  // what every URL starts with: "/", or "/school/" behind a proxy
  std::string address;          // empty: loopback without TLS, every address with it
  unsigned short port = 8080;
  std::string tls_cert;
  std::string tls_key;
  std::string program;  // the simulation's program that each run starts
  std::string web_dir;  // the page's files
  int max_runs = 0;     // 0: as many as the machine holds (runs/run_limit.hpp)
  std::chrono::seconds reconnect_window = std::chrono::minutes(15);
  std::chrono::seconds hangup_grace = std::chrono::seconds(10);  // after SIGHUP, before SIGKILL
  RunLimits run_limits;
  // After a key the server polls without sleeping this long for its echo:
  // the echo is then sent on at once, not after the processor wakes again.
  std::chrono::microseconds echo_wait{300};
  std::size_t output_buffer = 64 * 1024;  // per connection: the pty waits while more is unsent
  NameThrottle account_limit;             // per name: a growing delay
  RateLimit address_limit{30, std::chrono::minutes(15)};  // per client address: refused for a while
  int connections_per_address = 128;         // open at once from one address (a trusted proxy: no cap)
  int sign_ins_per_address = 4;              // password checks in progress at once for one address
  std::vector<std::string> trusted_proxies;  // whose X-Forwarded-For is believed
  std::string public_origin;  // "https://class.example.org" behind a proxy; empty: from the Host header
  bool sandbox =
      true;  // false: runs unsandboxed (--no-sandbox); true: refused where runs cannot be sandboxed

  bool tls() const { return !tls_cert.empty(); }
  // The browser sees https (here, or at the proxy): cookies go over it only.
  bool secure_cookies() const { return tls() || public_origin.rfind("https://", 0) == 0; }
};

}  // namespace classroom
