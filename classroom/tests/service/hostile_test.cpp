// The server against clients that mean it harm or simply break: connections
// dropped at every moment of a session, on plain and TLS streams; keys
// thrown at a run that does not read them; requests the server must refuse
// without falling over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fstream>
#include <thread>

#include "classroom_harness.hpp"
#include "tls_client.hpp"

namespace classroom::testing {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr int kWaitMs = 15000;  // an upper bound only
const std::vector<std::pair<std::string, std::string>> kStudents = {{"ann", "ann-password"},
                                                                    {"bob", "bob-password"}};

// The run's program named for what it does (the probe's modes: "flood"
// clears its screen and writes 2,000 numbered lines, over and over; "deaf"
// says READY and never reads a key).
fs::path probe_named(const fs::path& path) {
  fs::create_symlink(run_probe_program(), path);
  return path;
}

// A directory of programs for the runs, removed at the end.
struct Scripts {
  Scripts() { fs::create_directories(dir); }
  ~Scripts() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir = fs::temp_directory_path() / ("classroom-hostile-" + std::to_string(::getpid()));
};

bool alive(const Server& server) {
  int status = 0;
  return ::waitpid(server.pid(), &status, WNOHANG) == 0;
}

// The server's own faults, as its sanitizers or its C library report them.
bool clean_log(const std::string& log) {
  for (const char* fault : {"AddressSanitizer", "runtime error:", "double free", "LeakSanitizer"})
    if (log.find(fault) != std::string::npos) return false;
  return true;
}

// A raw WebSocket client on a plain or a TLS stream, dropped without a
// word (a TCP reset) whenever the test says.
struct PlainLink {
  using Ws = websocket::stream<beast::tcp_stream>;
  explicit PlainLink(net::io_context& io) : ws(io) {}
  void connect(const tcp::endpoint& to) { beast::get_lowest_layer(ws).connect(to); }
  Ws ws;
};

struct TlsLink {
  using Ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
  explicit TlsLink(net::io_context& io) : ctx(make_ctx()), ws(io, ctx) {}
  static net::ssl::context make_ctx() {
    net::ssl::context c(net::ssl::context::tls_client);
    c.set_verify_mode(net::ssl::verify_none);  // the test's own certificate
    return c;
  }
  void connect(const tcp::endpoint& to) {
    beast::get_lowest_layer(ws).connect(to);
    ws.next_layer().handshake(net::ssl::stream_base::client);
  }
  net::ssl::context ctx;
  Ws ws;
};

template <class Link>
struct Client {
  Client(unsigned short port, const std::string& cookie, const std::string& origin) : link(io) {
    link.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    link.ws.set_option(websocket::stream_base::decorator([=](websocket::request_type& req) {
      req.set(http::field::cookie, cookie);
      req.set(http::field::origin, origin);
    }));
    link.ws.handshake("127.0.0.1:" + std::to_string(port), "/ws");
  }
  // Reads until `bytes` of terminal output have come (or a notice ends it).
  void read_output(std::size_t bytes) {
    std::size_t got = 0;
    beast::flat_buffer in;
    while (got < bytes) {
      beast::error_code ec;
      link.ws.read(in, ec);
      if (ec) return;
      if (!link.ws.got_text()) got += in.size();
      in.consume(in.size());
    }
  }
  void drop() {
    beast::error_code ec;
    auto& socket = beast::get_lowest_layer(link.ws).socket();
    socket.set_option(net::socket_base::linger(true, 0), ec);
    socket.close(ec);
  }
  net::io_context io;
  Link link;
};

// Every moment of a session at which a browser can vanish.
template <class Link>
void drop_at_every_moment(const Server& server, const std::string& cookie, const std::string& origin) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {  // just after the 101, while the first notice and the screen are on their way
      Client<Link> c(server.port(), cookie, origin);
      c.drop();
    }
    {  // in the middle of a flood of output
      Client<Link> c(server.port(), cookie, origin);
      c.read_output(64 * 1024);
      c.drop();
    }
    {  // while the repaint of a run that was left goes out
      Client<Link> c(server.port(), cookie, origin);
      c.drop();
    }
    {  // during a take-over: the old connection and the new one both vanish
      Client<Link> old_one(server.port(), cookie, origin);
      old_one.read_output(4096);
      Client<Link> new_one(server.port(), cookie, origin);
      old_one.drop();
      new_one.drop();
    }
    ASSERT_TRUE(alive(server)) << server.log();
  }
}

struct HostileTest : ::testing::Test {
  TestClass cls{kStudents};
  Scripts scripts;
  fs::path flood = probe_named(scripts.dir / "flood");
};

TEST_F(HostileTest, DroppingTheConnectionAtAnyMomentEndsNoRunAndNoServer) {
  struct Case {
    const char* name;
    bool tls;
  } cases[] = {{"plain", false}, {"TLS", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra{"--program", flood.string()};
    if (c.tls) {
      ASSERT_TRUE(make_test_certificate(cls.dir)) << "the openssl command is needed (scripts/setup.sh)";
      extra.insert(extra.end(), {"--tls-cert", (cls.dir / "cert.pem").string(), "--tls-key",
                                 (cls.dir / "key.pem").string(), "--address", "127.0.0.1"});
    }
    Server server(cls, extra);
    std::string origin =
        std::string(c.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(server.port());
    auto sign_in_as = [&](const std::string& name, const std::string& password) {
      HttpReply r =
          c.tls ? https_request(server.port(), "POST", "/signin", form(name, password), {{"Origin", origin}})
                : http_request(server.port(), "POST", "/signin", form(name, password), {{"Origin", origin}});
      std::string cookie = r.header("set-cookie");
      return cookie.substr(0, cookie.find(';'));
    };
    std::string ann = sign_in_as("ann", "ann-password");
    ASSERT_NE(ann, "");
    try {
      if (c.tls)
        drop_at_every_moment<TlsLink>(server, ann, origin);
      else
        drop_at_every_moment<PlainLink>(server, ann, origin);
    } catch (const std::exception& e) {
      FAIL() << "a client could not connect (" << e.what() << "); alive: " << alive(server) << "\n"
             << server.log().substr(0, 6000);
    }
    // Another student's run goes on, and ann's own run is still there.
    std::string bob = sign_in_as("bob", "bob-password");
    ASSERT_NE(bob, "");
    if (c.tls) {
      Client<TlsLink> b(server.port(), bob, origin);
      b.read_output(16 * 1024);
    } else {
      auto b = Terminal::open(server.port(), bob, origin);
      ASSERT_TRUE(b);
      ASSERT_TRUE(b->wait_until([](const VtScreen&, auto&) { return true; }, kWaitMs));
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      while (b->bytes_received() < 16 * 1024 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_GE(b->bytes_received(), 16u * 1024);
    }
    EXPECT_TRUE(alive(server)) << server.log();
    std::string log = server.log();
    EXPECT_EQ(log.find("run of ann started"), log.rfind("run of ann started")) << "one run of ann:\n" << log;
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(clean_log(server.log())) << server.log();
  }
}

TEST_F(HostileTest, ANewRunMessageOnALiveRunKeepsTheConnection) {
  Server server(cls);
  auto t = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->wait_notice("\"started\"", kWaitMs)) << t->dump();
  ASSERT_TRUE(t->wait_for_row(23, "Press [ENTER]", kWaitMs)) << t->dump();
  t->send_text(R"({"type":"new-run"})");
  t->type("\r");
  ASSERT_TRUE(t->wait_for_row(8, "Data path:", kWaitMs)) << t->dump();
  EXPECT_FALSE(t->closed_by_server(500));
  EXPECT_EQ(t->dump().find("taken-over"), std::string::npos) << t->dump();
  EXPECT_EQ(server.log().find("taken over"), std::string::npos) << server.log();
}

TEST_F(HostileTest, KeysARunDoesNotReadAreDroppedWithAFewLogLinesOnly) {
  fs::path deaf = probe_named(scripts.dir / "deaf");
  Server server(cls, {"--program", deaf.string()});
  auto t = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->wait_for_row(1, "READY", kWaitMs)) << t->dump();
  const std::string chunk(4096, 'k');
  for (int i = 0; i < 20 * 256; ++i) t->type(chunk);  // 20 MiB
  ASSERT_TRUE(server.wait_log("dropped", kWaitMs)) << server.log();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::string log = server.log();
  int lines = 0;
  for (std::size_t at = log.find("dropped"); at != std::string::npos; at = log.find("dropped", at + 1))
    ++lines;
  EXPECT_LE(lines, 20) << log.substr(0, 2000);
  EXPECT_EQ(http_request(server.port(), "GET", "/signin").status, 200);
}

TEST_F(HostileTest, OversizedHeadersGet431AndTheServerGoesOn) {
  Server server(cls);
  HttpReply r = http_request(server.port(), "GET", "/", "", {{"X-Padding", std::string(16 * 1024, 'p')}});
  EXPECT_EQ(r.status, 431);
  EXPECT_EQ(http_request(server.port(), "GET", "/").status, 200);
}

TEST_F(HostileTest, AFailedCopyOfTheTemplateLeavesNothingBehindAndTellsTheStudent) {
  // A copy that fails half way, as on a full disk: the template holds
  // something that cannot be copied.
  ASSERT_EQ(::mkfifo((cls.dir / "template" / "ZZ.FIFO").c_str(), 0600), 0);
  Server server(cls);
  auto t = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(t) << server.log();
  ASSERT_TRUE(t->wait_notice("Your data directory cannot be made", kWaitMs)) << t->dump();
  EXPECT_TRUE(t->closed_by_server(kWaitMs));
  EXPECT_FALSE(fs::exists(cls.dir / "students" / ".ann.new"));
  EXPECT_FALSE(fs::exists(cls.dir / "students" / "ann"));
  EXPECT_EQ(server.log().find("run of ann"), std::string::npos) << server.log();
  // Once the template is mended the student gets a run.
  fs::remove(cls.dir / "template" / "ZZ.FIFO");
  auto again = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->wait_notice("\"started\"", kWaitMs)) << again->dump();
}

}  // namespace
}  // namespace classroom::testing
