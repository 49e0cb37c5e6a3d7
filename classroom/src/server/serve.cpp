#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <optional>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "keeper/keeper_link.hpp"
#include "keeper/keeper_start.hpp"
#include "runs/run_limit.hpp"
#include "server/school.hpp"
#include "server/connections.hpp"
#include "server/log.hpp"
#include "server/tls_files.hpp"
#include "server/server.hpp"

namespace classroom {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr auto kStopPoll = std::chrono::milliseconds(100);
// Descriptors kept back from connections: each run's terminal, the database,
// the log and the listening socket.
constexpr long kDescriptorsPerRun = 3;
constexpr long kDescriptorsKept = 64;

// The soft limit of open descriptors raised to the hard one; what is left
// after the runs' share is the cap of connections at once.
int connection_cap(int max_runs) {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < lim.rlim_max) {
    struct rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  if (lim.rlim_cur == RLIM_INFINITY) return 0;
  long files = static_cast<long>(std::min<rlim_t>(lim.rlim_cur, 1 << 20));
  return static_cast<int>(std::max(32L, files - kDescriptorsPerRun * max_runs - kDescriptorsKept));
}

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

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// SIGHUP: the certificate and key read again. A pair that does not load, or
// whose key is not the certificate's, leaves the one in use as it is.
void reload_tls(net::ssl::context& live, const ServerSettings& s) {
  try {
    if (std::string problem = tls_files_problem(s.tls_cert, s.tls_key); !problem.empty())
      throw std::runtime_error(problem);
    std::string cert = file_text(s.tls_cert);
    std::string key = file_text(s.tls_key);
    net::ssl::context trial(net::ssl::context::tls_server);
    trial.use_certificate_chain(net::buffer(cert));
    trial.use_private_key(net::buffer(key), net::ssl::context::pem);
    if (SSL_CTX_check_private_key(trial.native_handle()) != 1)
      throw std::runtime_error("the key is not the certificate's");
    live.use_certificate_chain(net::buffer(cert));
    live.use_private_key(net::buffer(key), net::ssl::context::pem);
    log_line("SIGHUP: the TLS certificate and key were read again");
  } catch (const std::exception& e) {
    log_line(std::string("SIGHUP: the TLS certificate and key in use are kept: ") + e.what());
  }
}

// The class's run keeper, and whether its runs can be sandboxed here.
// Null, with the reason printed, when the server must not start.
std::optional<KeeperLink> reach_keeper(const ServerSettings& s) {
  KeeperLink link;
  try {
    link.socket = connect_keeper(s.class_dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvelle-classroom: %s\n", e.what());
    return std::nullopt;
  }
  if (!s.sandbox) return link;
  std::string why = "the run keeper does not answer";
  KeeperMessage reply;
  if (send_message(link.socket, {"probe", s.program}) &&
      receive_message(link.socket, reply, 10000) == Received::Message && reply.word() == "probe")
    why = reply.field(1);
  if (!why.empty()) {
    std::fprintf(stderr,
                 "corvelle-classroom: runs cannot be sandboxed on this machine (%s), so the class is not "
                 "served; give --no-sandbox to serve it with no isolation between students\n",
                 why.c_str());
    ::close(link.socket);
    return std::nullopt;
  }
  link.sandboxed = true;
  return link;
}

// Handlers are run as they come; while an echo is awaited the loop polls
// instead of sleeping, so that the echo goes on to the browser at once.
void run_loop(net::io_context& io, const School& school) {
  while (!io.stopped()) {
    if (school.echo_awaited())
      io.poll();
    else
      io.run_one();
  }
}

}  // namespace

int serve(const ServerSettings& given) {
  ServerSettings settings = given;
  bool limit_from_machine = settings.max_runs <= 0;
  if (limit_from_machine) settings.max_runs = machine_run_limit(read_machine_facts(settings.sandbox));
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
  // Only once the port is this server's: a server that cannot serve never
  // takes the runs from one that does.
  std::optional<KeeperLink> keeper = reach_keeper(settings);
  if (!keeper) return 1;
  std::unique_ptr<School> school;
  try {
    school = std::make_unique<School>(io, settings, *keeper);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvelle-classroom: %s\n", e.what());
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
  std::printf("corvelle-classroom: serving %s at %s://%s:%u%s\n", school->describe().c_str(),
              settings.tls() ? "https" : "http", shown_host.c_str(), bound.port(),
              settings.base_path.c_str());
  if (!settings.tls() && settings.address.empty())
    std::printf(
        "corvelle-classroom: no TLS certificate given, so only this machine can connect (loopback "
        "address); give --tls-cert and --tls-key to serve a class\n");
  if (keeper->sandboxed)
    std::printf(
        "corvelle-classroom: runs are sandboxed: each sees only its program and its own data directory\n");
  else
    std::printf(
        "corvelle-classroom: runs are NOT sandboxed (--no-sandbox): each run can read and write whatever "
        "this server's user can, every other student's data included\n");
  if (school->live_runs() > 0)
    std::printf("corvelle-classroom: %d runs taken over from the class's run keeper\n", school->live_runs());
  std::printf("corvelle-classroom: at most %d runs%s; a dropped connection keeps its run for %lld s\n",
              settings.max_runs, limit_from_machine ? " (from this machine's memory and descriptors)" : "",
              static_cast<long long>(settings.reconnect_window.count()));
  std::fflush(stdout);
  log_line("started");

  school->max_connections = connection_cap(settings.max_runs);
  log_line("at most " + std::to_string(school->max_connections) + " connections at once, " +
           std::to_string(settings.connections_per_address) + " from one address");
  start_listening(*school, acceptor, tls.get());
  school->accepting = true;

  // SIGINT (the teacher's Ctrl-C) ends the class: every run gets SIGHUP.
  // SIGTERM stops this server only, for a restart or an upgrade: the runs
  // stay with the run keeper, each for its reconnect window.
  net::signal_set stops(io, SIGINT, SIGTERM);
  net::steady_timer stop_timer(io);
  auto deadline = std::make_shared<std::chrono::steady_clock::time_point>();
  std::function<void()> wait_runs = [&] {
    if (school->live_runs() == 0 || std::chrono::steady_clock::now() > *deadline) return io.stop();
    stop_timer.expires_after(kStopPoll);
    stop_timer.async_wait([&](const boost::system::error_code&) { wait_runs(); });
  };
  stops.async_wait([&](const boost::system::error_code& ec, int sig) {
    if (ec) return;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    school->accepting = false;
    if (sig == SIGTERM) {
      log_line("stopping (SIGTERM): the runs stay with the run keeper for the next server");
      return io.stop();
    }
    log_line("stopping (SIGINT): every run gets SIGHUP");
    school->hang_up_all();
    *deadline = std::chrono::steady_clock::now() + settings.hangup_grace + std::chrono::seconds(1);
    wait_runs();
  });
  // SIGHUP: the TLS pair read again, and a school's classes, for those added or gone.
  net::signal_set reloads(io, SIGHUP);
  std::function<void()> wait_reload = [&] {
    reloads.async_wait([&](const boost::system::error_code& ec, int) {
      if (ec) return;
      if (tls) reload_tls(*tls, settings);
      if (!school->single()) log_line("SIGHUP: reading the school's classes again");
      school->rescan();
      wait_reload();
    });
  };
  wait_reload();
  ::signal(SIGPIPE, SIG_IGN);
  // A fault in one request (the roster's file gone, say) is that request's,
  // never the whole class's: it is logged and the server goes on.
  for (;;) {
    try {
      run_loop(io, *school);
      break;
    } catch (const std::exception& e) {
      log_line(std::string("an error was left unanswered: ") + e.what());
    }
  }
  log_line("stopped");
  return 0;
}

}  // namespace classroom
