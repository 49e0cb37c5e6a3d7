#pragma once
// The listening socket and every connection on it, plain or TLS.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <optional>

#include "server/school.hpp"

namespace classroom {

// Starts accepting; connections live as long as their I/O.
void start_listening(School& school, boost::asio::ip::tcp::acceptor& acceptor,
                     boost::asio::ssl::context* tls);

}  // namespace classroom
