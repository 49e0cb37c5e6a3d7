/*
 * Reads a server's class list with one blocking GET. parse_server_url splits the address into the
 * parts that fetch_class_list connects to, in the clear or through TLS, and get_classes then makes
 * the same HTTP exchange over either kind of stream. Failures along the way come out as
 * exceptions.
 */
#include "cli/class_list_fetch.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <stdexcept>

namespace classroom {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr auto kFetchTimeout = std::chrono::seconds(10);
// 1 MiB. The parser stops with an error at a longer body, so a wrong or broken server cannot fill
// the memory.
constexpr std::size_t kMaxListBytes = 1 << 20;

template <class Stream>
std::string get_classes(Stream& stream, const ServerUrl& server) {
  http::request<http::empty_body> req{http::verb::get, "/classes", 11};
  req.set(http::field::host, server.host + ":" + std::to_string(server.port));
  req.set(http::field::user_agent, "corvelle-classroom school-map");
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kMaxListBytes);
  http::read(stream, buffer, parser);
  auto& res = parser.get();
  // Redirects are not followed: an answer other than 200 is an error that gives its status.
  if (res.result() != http::status::ok)
    throw std::runtime_error("it answered " + std::to_string(res.result_int()) + " to GET /classes");
  return res.body();
}

}  // namespace

bool parse_server_url(const std::string& text, ServerUrl& out) {
  std::string rest;
  if (text.rfind("http://", 0) == 0) {
    out.tls = false;
    rest = text.substr(7);
  } else if (text.rfind("https://", 0) == 0) {
    out.tls = true;
    rest = text.substr(8);
  } else {
    return false;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    auto close = rest.find(']');
    // The bracket must be followed directly by ':', because the port has no default, not even 80
    // or 443.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
    out.host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    out.host = rest.substr(0, colon);
  }
  std::string port = rest.substr(colon + 1);
  // At most five digits keeps stoul far from overflow, and digits only keeps out the signs and
  // spaces it would accept. "65536" passes here and is refused by the range test below.
  if (out.host.empty() || out.host.find('/') != std::string::npos || port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long p = std::stoul(port);
  if (p == 0 || p > 65535) return false;
  out.port = static_cast<unsigned short>(p);
  return true;
}

std::string fetch_class_list(const ServerUrl& server, const std::string& ca_file) {
  net::io_context io;
  tcp::resolver resolver(io);
  auto endpoints = resolver.resolve(server.host, std::to_string(server.port));
  if (!server.tls) {
    beast::tcp_stream stream(io);
    stream.expires_after(kFetchTimeout);
    stream.connect(endpoints);
    return get_classes(stream, server);
  }
  net::ssl::context ctx(net::ssl::context::tls_client);
  // A given file takes the place of the system's certificates; it is not added to them.
  if (ca_file.empty())
    ctx.set_default_verify_paths();
  else
    ctx.load_verify_file(ca_file);
  ctx.set_verify_mode(net::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, ctx);
  // The certificate must name the host as given: a name, or an address.
  X509_VERIFY_PARAM* param = SSL_get0_param(stream.native_handle());
  boost::system::error_code is_ip;
  net::ip::make_address(server.host, is_ip);
  // is_ip holds the error of reading the host as an address, so it is set when the host is a name.
  // A name is matched against the certificate's names, an address against its IP entries. This has
  // to be in place before the handshake, which does the checking.
  if (is_ip)
    X509_VERIFY_PARAM_set1_host(param, server.host.c_str(), server.host.size());
  else
    X509_VERIFY_PARAM_set1_ip_asc(param, server.host.c_str());
  // Server name indication is for host names only, so an address sends none.
  if (is_ip) SSL_set_tlsext_host_name(stream.native_handle(), server.host.c_str());
  beast::get_lowest_layer(stream).expires_after(kFetchTimeout);
  beast::get_lowest_layer(stream).connect(endpoints);
  stream.handshake(net::ssl::stream_base::client);
  std::string body = get_classes(stream, server);
  beast::error_code ignored;
  // The body is complete by now, and servers often close without a proper TLS goodbye, so an error
  // here does not matter.
  stream.shutdown(ignored);
  return body;
}

}  // namespace classroom
