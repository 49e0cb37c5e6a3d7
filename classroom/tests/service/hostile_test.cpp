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
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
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

namespace classroom::testing {
namespace {

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A raw connection from `source` (another loopback address) that sends
// `request` and reads the reply's status line; -1 when none came.
int raw_request(const std::string& source, unsigned short port, const std::string& request) {
  net::io_context io;
  tcp::socket s(io);
  s.open(tcp::v4());
  s.bind(tcp::endpoint(net::ip::make_address(source), 0));
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  net::write(s, net::buffer(request));
  std::string reply;
  beast::error_code ec;
  char buf[4096];
  while (reply.find("\r\n") == std::string::npos) {
    std::size_t n = s.read_some(net::buffer(buf), ec);
    if (ec) break;
    reply.append(buf, n);
  }
  if (reply.rfind("HTTP/1.1 ", 0) != 0) return -1;
  return std::stoi(reply.substr(9, 3));
}

std::string sign_in_request(unsigned short port, const std::string& name, const std::string& password,
                            const std::string& extra_headers = "") {
  std::string body = form(name, password);
  return "POST /signin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra_headers + "Connection: close\r\n\r\n" + body;
}

TEST_F(HostileTest, SixtyGuessesAtOnceForOneNameAreNotAllCheckedAndTheStudentStillGetsIn) {
  Server server(cls);
  constexpr int kGuesses = 60;
  // Every guess is on its way before the first is answered.
  net::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> sockets;
  const std::string guess = sign_in_request(server.port(), "ann", "not-her-password");
  for (int i = 0; i < kGuesses; ++i) {
    auto s = std::make_unique<tcp::socket>(io);
    s->connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port()));
    sockets.push_back(std::move(s));
  }
  for (auto& s : sockets) net::write(*s, net::buffer(guess));
  std::map<int, int> statuses;
  for (auto& s : sockets) {
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(*s, buffer, res, ec);
    ++statuses[ec ? -1 : static_cast<int>(res.result_int())];
  }
  EXPECT_LE(statuses[401], 5) << "more guesses were checked than the limit";
  EXPECT_EQ(statuses[401] + statuses[429] + statuses[503], kGuesses);
  // The student is slowed, not locked out: within the first delay (or at
  // once, when fewer than the free tries were checked), the right password works.
  std::string cookie;
  for (int i = 0; i < 20 && cookie.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cookie = sign_in(server, "ann", "ann-password");
  }
  EXPECT_NE(cookie, "") << server.log();
}

TEST_F(HostileTest, ForwardedForCountsOnlyFromATrustedProxy) {
  struct Case {
    std::vector<std::string> options;
    bool separate;  // each forwarded address has a limit of its own
  } cases[] = {{{}, false}, {{"--trusted-proxy", "127.0.0.1"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.separate ? "behind a trusted proxy" : "no proxy trusted");
    Server server(cls, c.options);
    // 30 failures, each from "another" address as the header says.
    for (int i = 0; i < 30; ++i)
      ASSERT_EQ(raw_request("127.0.0.1", server.port(),
                            sign_in_request(server.port(), "guess" + std::to_string(i), "whatever-pass",
                                            "X-Forwarded-For: 198.51.100." + std::to_string(i) + "\r\n")),
                401)
          << i;
    int next = raw_request(
        "127.0.0.1", server.port(),
        sign_in_request(server.port(), "bob", "bob-password", "X-Forwarded-For: 198.51.100.99\r\n"));
    EXPECT_EQ(next, c.separate ? 303 : 429);
  }
}

TEST_F(HostileTest, IdleConnectionsFromOneAddressLeaveRoomForARealStudent) {
  constexpr int kIdle = 1500;
  struct rlimit own {};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < kIdle + 200)
    GTEST_SKIP() << "this test needs " << kIdle + 200 << " descriptors of its own";
  struct rlimit raised = own;
  raised.rlim_cur = raised.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &raised);
  // The usual limit of 1024 descriptors, soft and hard, for the server.
  Server server(cls, {}, {"prlimit", "--nofile=1024:1024", "--"});
  net::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> idle;
  for (int i = 0; i < kIdle; ++i) {
    auto s = std::make_unique<tcp::socket>(io);
    beast::error_code ec;
    s->open(tcp::v4(), ec);
    s->bind(tcp::endpoint(net::ip::make_address("127.0.0.2"), 0), ec);
    s->non_blocking(true, ec);
    s->connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port()), ec);
    idle.push_back(std::move(s));
  }
  ASSERT_TRUE(server.wait_log("the most one address may have", kWaitMs)) << server.log().substr(0, 3000);
  // While they are all still held open, a real student signs in and plays.
  auto student = std::async(std::launch::async, [&] {
    std::string ann = sign_in(server, "ann", "ann-password");
    auto t = Terminal::open(server.port(), ann, server.origin());
    if (!t || !t->wait_for_row(23, "Press [ENTER]", kWaitMs)) return false;
    t->type("\r");
    return t->wait_for_row(8, "Data path:", kWaitMs);
  });
  ASSERT_EQ(student.wait_for(std::chrono::seconds(8)), std::future_status::ready)
      << "the student was kept waiting";
  EXPECT_TRUE(student.get());
  EXPECT_EQ(count_of(server.log(), "the most one address may have"), 1) << "said once, not per connection";
  EXPECT_NE(server.log().find("connections at once"), std::string::npos) << server.log().substr(0, 2000);
  idle.clear();
  ::setrlimit(RLIMIT_NOFILE, &own);
}

// Another process holds the class's database, as the teacher's command line
// or a backup might, and does not let go.
struct DatabaseHolder {
  explicit DatabaseHolder(const fs::path& db) {
    int go[2], held[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(held, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      ::close(held[0]);
      char c;
      if (::read(go[0], &c, 1) != 1) ::_exit(0);
      sqlite3* h = nullptr;
      sqlite3_open(db.c_str(), &h);
      sqlite3_exec(h,
                   "BEGIN IMMEDIATE; "
                   "INSERT INTO sessions VALUES ('held', 'nobody', 0)",
                   nullptr, nullptr, nullptr);
      (void)!::write(held[1], "h", 1);
      while (::read(go[0], &c, 1) == 1) {}
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(held[1]);
    go_ = go[1];
    held_ = held[0];
  }
  void hold() {
    (void)!::write(go_, "g", 1);
    char c;
    (void)!::read(held_, &c, 1);
  }
  ~DatabaseHolder() {
    ::close(go_);
    ::close(held_);
    ::waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
  int go_ = -1, held_ = -1;
};

TEST_F(HostileTest, ADatabaseHeldByAnotherProcessNeverDelaysTheKeysOfARun) {
  DatabaseHolder holder(cls.dir / "roster.db");  // forked before any thread of the test's
  // The terminal echoes what is typed though the program reads nothing.
  fs::path deaf = probe_named(scripts.dir / "deaf");
  Server server(cls, {"--program", deaf.string()});
  std::string ann = sign_in(server, "ann", "ann-password");
  auto t = Terminal::open(server.port(), ann, server.origin());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->wait_for_row(1, "READY", kWaitMs)) << t->dump();
  int typed = 0;
  // The median time from a key to its echo, over a few keys.
  auto echo_time = [&] {
    std::vector<double> ms;
    for (int i = 0; i < 9; ++i) {
      ++typed;
      auto start = std::chrono::steady_clock::now();
      t->type("x");
      bool seen = t->wait_until(
          [&](const VtScreen& s, auto&) { return count_of(s.row_text(2), "x") >= typed; }, kWaitMs);
      EXPECT_TRUE(seen) << t->dump();
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  };
  double free_ms = echo_time();
  holder.hold();
  // A sign-in must write its session, so it waits for the database
  // meanwhile (in WAL mode a reader does not: a page is served).
  auto waiting_sign_in =
      std::async(std::launch::async, [&] { return sign_in(server, "bob", "bob-password"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double held_ms = echo_time();
  // Within 2x, with a few milliseconds' allowance for a machine's noise:
  // a key that waited on the database would take seconds.
  EXPECT_LE(held_ms, 2 * free_ms + 20) << "free " << free_ms << " ms, held " << held_ms << " ms";
  EXPECT_EQ(http_request(server.port(), "GET", "/", "", {{"Cookie", ann}}).status, 200);
  EXPECT_EQ(waiting_sign_in.get(), "") << "a session was stored in a database held by another";
  EXPECT_TRUE(server.wait_log("could not store the session of bob", kWaitMs)) << server.log();
}

TEST_F(HostileTest, TheTeachersCommandLineSignsAStudentOutOfTheirOpenConnection) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"reset-password", "--class", cls.dir.string(), "ann"}, "new-password\nnew-password\n"},
      {{"remove-student", "--class", cls.dir.string(), "bob"}, ""},
  };
  Server server(cls);
  std::vector<std::unique_ptr<Terminal>> open;
  for (const char* who : {"ann", "bob"}) {
    auto t =
        Terminal::open(server.port(), sign_in(server, who, std::string(who) + "-password"), server.origin());
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->wait_notice("\"started\"", kWaitMs)) << t->dump();
    open.push_back(std::move(t));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    CommandResult r = run_cli(cases[i].args, cases[i].input);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("signed"), std::string::npos) << r.out;
    EXPECT_TRUE(open[i]->wait_notice("signed out", kWaitMs)) << open[i]->dump();
    EXPECT_TRUE(open[i]->closed_by_server(kWaitMs)) << cases[i].args[0];
  }
}

TEST_F(HostileTest, ARestartedServerKeepsEveryoneSignedIn) {
  std::string ann;
  {
    Server first(cls);
    ann = sign_in(first, "ann", "ann-password");
    ASSERT_NE(ann, "");
    // Stopped with a run's connection and an idle one still open.
    auto t = Terminal::open(first.port(), ann, first.origin());
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->wait_notice("\"started\"", kWaitMs)) << t->dump();
    net::io_context io;
    tcp::socket idle(io);
    idle.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), first.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(first.stop(), 0);
    EXPECT_TRUE(clean_log(first.log())) << first.log();
  }
  Server second(cls);
  HttpReply page = http_request(second.port(), "GET", "/", "", {{"Cookie", ann}});
  EXPECT_NE(page.body.find("Signed in as <b>ann</b>"), std::string::npos) << page.body.substr(0, 300);
  auto t = Terminal::open(second.port(), ann, second.origin());
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->wait_notice("\"started\"", kWaitMs)) << t->dump();
  // The token itself is nowhere in the database, only its hash.
  std::ifstream db(cls.dir / "roster.db", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(db), {}};
  std::ifstream wal(cls.dir / "roster.db-wal", std::ios::binary);
  bytes += std::string{std::istreambuf_iterator<char>(wal), {}};
  EXPECT_EQ(bytes.find(ann.substr(ann.find('=') + 1)), std::string::npos);
}

TEST_F(HostileTest, APostFromAnotherSiteIsRefused) {
  Server server(cls);
  std::string ann = sign_in(server, "ann", "ann-password");
  HttpReply r = http_request(server.port(), "POST", "/signout", "",
                             {{"Cookie", ann}, {"Origin", "http://evil.example"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_NE(http_request(server.port(), "GET", "/", "", {{"Cookie", ann}}).body.find("Signed in as"),
            std::string::npos)
      << "still signed in";
}

}  // namespace
}  // namespace classroom::testing
