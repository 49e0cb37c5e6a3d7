#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "server/app.hpp"
#include "server/connections.hpp"
#include "server/log.hpp"
#include "server/tls_files.hpp"
#include "server/server.hpp"

namespace classroom {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr auto kStopPoll = std::chrono::milliseconds(100);

std::unique_ptr<net::ssl::context> tls_context(const ServerSettings& s) {
  if (std::string problem = tls_files_problem(s.tls_cert, s.tls_key); !problem.empty())
    throw std::runtime_error(problem);
  auto ctx = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
  ctx->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                   net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 |
                   net::ssl::context::single_dh_use);
  ctx->use_certificate_chain_file(s.tls_cert);
  ctx->use_private_key_file(s.tls_key, net::ssl::context::pem);
  return ctx;
}

}  // namespace

int serve(const ServerSettings& settings) {
  net::io_context io(1);
  std::unique_ptr<net::ssl::context> tls;
  if (settings.tls()) {
    try {
      tls = tls_context(settings);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "corvelle-classroom: cannot use the TLS certificate %s and key %s: %s\n",
                   settings.tls_cert.c_str(), settings.tls_key.c_str(), e.what());
      return 1;
    }
  }
  SandboxChoice sandbox = settings.sandbox ? find_sandbox() : SandboxChoice{{}, "--no-sandbox was given"};
  std::unique_ptr<App> app;
  try {
    app = std::make_unique<App>(io, settings, sandbox);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvelle-classroom: %s\n", e.what());
    return 1;
  }

  std::string address =
      settings.address.empty() ? (settings.tls() ? "0.0.0.0" : "127.0.0.1") : settings.address;
  tcp::acceptor acceptor(io);
  try {
    tcp::endpoint endpoint(net::ip::make_address(address), settings.port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvelle-classroom: cannot listen on %s port %u: %s\n", address.c_str(),
                 settings.port, e.what());
    return 1;
  }
  auto bound = acceptor.local_endpoint();
  std::string shown_host =
      bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
  if (bound.address().is_unspecified()) {
    char name[256] = "this-machine";
    ::gethostname(name, sizeof name - 1);
    shown_host = name;
  }
  std::printf("corvelle-classroom: serving the class in %s at %s://%s:%u/\n", settings.class_dir.c_str(),
              settings.tls() ? "https" : "http", shown_host.c_str(), bound.port());
  if (!settings.tls() && settings.address.empty())
    std::printf(
        "corvelle-classroom: no TLS certificate given, so only this machine can connect (loopback "
        "address); give --tls-cert and --tls-key to serve a class\n");
  if (sandbox.bwrap.empty())
    std::printf(
        "corvelle-classroom: runs are NOT sandboxed (%s): each run can see what its program's user can\n",
        sandbox.reason.c_str());
  else
    std::printf("corvelle-classroom: runs are sandboxed with %s\n", sandbox.bwrap.c_str());
  std::printf("corvelle-classroom: at most %d runs; a dropped connection keeps its run for %lld s\n",
              settings.max_runs, static_cast<long long>(settings.reconnect_window.count()));
  std::fflush(stdout);
  log_line("started");

  start_listening(*app, acceptor, tls.get());

  net::signal_set stops(io, SIGINT, SIGTERM);
  net::steady_timer stop_timer(io);
  auto deadline = std::make_shared<std::chrono::steady_clock::time_point>();
  std::function<void()> wait_runs = [&] {
    if (app->runs.live_runs() == 0 || std::chrono::steady_clock::now() > *deadline) return io.stop();
    stop_timer.expires_after(kStopPoll);
    stop_timer.async_wait([&](const boost::system::error_code&) { wait_runs(); });
  };
  stops.async_wait([&](const boost::system::error_code& ec, int sig) {
    if (ec) return;
    log_line(std::string("stopping (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + "): every run gets SIGHUP");
    boost::system::error_code ignored;
    acceptor.close(ignored);
    app->runs.hang_up_all();
    *deadline = std::chrono::steady_clock::now() + settings.hangup_grace + std::chrono::seconds(1);
    wait_runs();
  });
  ::signal(SIGPIPE, SIG_IGN);
  // A fault in one request (the roster's file gone, say) is that request's,
  // never the whole class's: it is logged and the server goes on.
  for (;;) {
    try {
      io.run();
      break;
    } catch (const std::exception& e) {
      log_line(std::string("an error was left unanswered: ") + e.what());
    }
  }
  log_line("stopped");
  return 0;
}

}  // namespace classroom
