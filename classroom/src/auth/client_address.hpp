#pragma once
// The address a request counts against. Behind a reverse proxy every
// connection comes from the proxy, so the proxy's X-Forwarded-For says who
// the client is; that header is believed only from the proxies the teacher
// named (--trusted-proxy), since anyone else can write it.
#include <string>
#include <string_view>
#include <vector>

namespace classroom {

// `peer` is the connection's own address. From a trusted proxy, the client
// is the last address of X-Forwarded-For that is not itself a trusted proxy
// (each proxy appends the address it saw); otherwise it is `peer`.
std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted);

bool is_trusted(const std::string& address, const std::vector<std::string>& trusted);

}  // namespace classroom
