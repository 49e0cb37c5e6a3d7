/*
 * Opens short blocking TLS connections to a server on loopback, to send one request or to read the
 * subject of the certificate it presents, and makes the self-signed pair such a server can use.
 * Each connecting call builds its own context and stream, connects, does the handshake, does its
 * work and then shuts down, so calls share no state. The certificate is not verified.
 */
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
  // No error_code is passed to the connect or the handshake, so a failure in either throws to the
  // caller.
  stream.handshake(net::ssl::stream_base::client);
  HttpReply out = http_exchange(stream, port, method, target, body, headers);
  beast::error_code ignored;
  // The reply is complete by now, so a peer that closes abruptly must not turn it into an
  // exception.
  stream.shutdown(ignored);
  return out;
}

std::string served_certificate_subject(unsigned short port) {
  net::io_context io;
  net::ssl::context ctx(net::ssl::context::tls_client);
  ctx.set_verify_mode(net::ssl::verify_none);
  beast::ssl_stream<beast::tcp_stream> stream(io, ctx);
  beast::get_lowest_layer(stream).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  stream.handshake(net::ssl::stream_base::client);
  // This call takes a reference of its own, released by X509_free below; with no certificate the
  // subject stays empty.
  X509* cert = SSL_get1_peer_certificate(stream.native_handle());
  std::string subject;
  if (cert) {
    char buf[256];
    X509_NAME_oneline(X509_get_subject_name(cert), buf, sizeof buf);
    subject = buf;
    X509_free(cert);
  }
  beast::error_code ignored;
  stream.shutdown(ignored);
  return subject;
}

bool make_test_certificate(const fs::path& dir, const std::string& name) {
  std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" + name + " -keyout '" +
                        (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() +
                        "' >/dev/null 2>&1";
  // Zero means that the shell ran and openssl succeeded; since its output is discarded, a failure
  // shows only as false.
  return std::system(command.c_str()) == 0;
}

}  // namespace classroom::testing
