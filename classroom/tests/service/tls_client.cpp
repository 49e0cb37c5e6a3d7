#include "tls_client.hpp"

#include "http_exchange.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include <cstdlib>

namespace classroom::testing {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

HttpReply https_request(unsigned short port, const std::string& method, const std::string& target,
                        const std::string& body, const Headers& headers) {
  net::io_context io;
  net::ssl::context ctx(net::ssl::context::tls_client);
  ctx.set_verify_mode(net::ssl::verify_none);  // the test's own certificate
  beast::ssl_stream<beast::tcp_stream> stream(io, ctx);
  beast::get_lowest_layer(stream).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  stream.handshake(net::ssl::stream_base::client);
  HttpReply out = http_exchange(stream, port, method, target, body, headers);
  beast::error_code ignored;
  stream.shutdown(ignored);
  return out;
}

bool make_test_certificate(const fs::path& dir) {
  std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                        (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() +
                        "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace classroom::testing
