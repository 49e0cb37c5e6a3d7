#pragma once
// A server's class list, read over HTTP or HTTPS from its /classes address.
#include <string>

namespace classroom {

struct ServerUrl {
  bool tls = false;
  std::string host;
  unsigned short port = 0;
};

// "http://HOST:PORT" or "https://HOST:PORT" (a trailing '/' allowed, IPv6 in
// brackets); false for anything else.
bool parse_server_url(const std::string& text, ServerUrl& out);

// The body of GET /classes. An https server's certificate is checked against
// `ca_file`, or the system's certificates when it is empty. Throws
// std::runtime_error with the reason.
std::string fetch_class_list(const ServerUrl& server, const std::string& ca_file);

}  // namespace classroom
