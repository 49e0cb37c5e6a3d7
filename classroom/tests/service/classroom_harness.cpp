/*
 * Drives the real programs from outside, as child processes and over loopback sockets. run_cli
 * runs one command to its end, and TestClass uses it to make a class directory, which has to exist
 * before a Server is started on it. Server forks the program and learns the port from its start-up
 * lines; the HTTP and WebSocket clients then connect to that port. A Terminal has its own thread,
 * which reads frames into a screen and a list of notices; the waiting methods look at these under
 * one lock and are woken by a condition variable.
 */
#include "classroom_harness.hpp"
#include "http_exchange.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace classroom::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

std::string build_dir() { return CLASSROOM_BUILD_DIR; }
std::string classroom_program() { return build_dir() + "/corvelle-classroom"; }
std::string run_probe_program() { return build_dir() + "/classroom_run_probe"; }

namespace {

// A file that cannot be opened reads as an empty string, with no error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

fs::path fresh_dir(const std::string& what) {
  // The process id keeps test programs running side by side apart, and the counter keeps names
  // within one program apart, as in classroom-stdin-4711-1 and classroom-stdout-4711-2.
  static int counter = 0;
  fs::path p = fs::temp_directory_path() /
               ("classroom-" + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  // Clears what an earlier process with the same id may have left. Nothing is created here; the
  // caller makes the file or directory.
  fs::remove_all(p);
  return p;
}

}  // namespace

CommandResult run_cli(const std::vector<std::string>& args, const std::string& input) {
  // Files instead of pipes, so a command with much output cannot block on a full pipe while the
  // parent sits in waitpid.
  fs::path in_file = fresh_dir("stdin"), out_file = fresh_dir("stdout");
  { std::ofstream(in_file) << input; }
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(in_file.c_str(), O_RDONLY);
    // Standard output and error share this one open file and so one write position; their texts
    // follow each other instead of overwriting.
    int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<std::string> all{classroom_program()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, which must not change from here to the exec.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // -1 means the command was ended by a signal, which no exit status can be mistaken for; 127
  // comes from the child when exec failed.
  CommandResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_file)};
  fs::remove(in_file);
  fs::remove(out_file);
  return r;
}

TestClass::TestClass(const std::vector<std::pair<std::string, std::string>>& students,
                     const std::vector<std::pair<std::string, std::string>>& teachers) {
  dir = fresh_dir("class");
  auto init = run_cli({"init", dir.string(), "--next-module", build_dir() + "/press-demo"});
  if (init.status != 0) throw std::runtime_error("init failed: " + init.out);
  auto add = [&](const std::vector<std::pair<std::string, std::string>>& people, const char* command) {
    // Without people there is no command to run, so a class may have no teachers.
    if (people.empty()) return;
    fs::path csv = dir / "people.csv";
    {
      // The inner block closes the stream, which flushes the rows to disk before the command reads
      // them.
      std::ofstream out(csv);
      // Nothing is quoted, so a name or password must hold no comma or line break.
      for (auto& [name, password] : people) out << name << "," << password << "\n";
    }
    auto r = run_cli({command, "--class", dir.string(), "--from-csv", csv.string()});
    // Removed before the status is looked at, so the list of passwords goes away even when the
    // command failed.
    fs::remove(csv);
    if (r.status != 0) throw std::runtime_error(std::string(command) + " failed: " + r.out);
  };
  add(students, "add-student");
  add(teachers, "add-teacher");
}

TestClass::~TestClass() {
  // The error_code form reports a failed removal without throwing filesystem_error out of a
  // destructor.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Returns once the start-up lines have been read and the port is known. Standard output comes
// through a pipe for that; standard error goes to the log file, which log() can read at any time.
Server::Server(const TestClass& cls, const std::vector<std::string>& extra,
               const std::vector<std::string>& wrapper) {
  log_path_ = fresh_dir("server-log");
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> all{classroom_program(), "serve", cls.dir.string(), "--port", "0"};
#if defined(__SANITIZE_ADDRESS__)
  // The tests' program is built with the address sanitizer, which needs more
  // address space than a run may have.
  all.insert(all.end(), {"--run-memory", "0"});
#endif
  all.insert(all.end(), extra.begin(), extra.end());
  // The wrapper goes in front of the whole command: "prlimit --nofile=1024:1024 --" is followed by
  // the program, serve and its options. Its first word may be a bare name, hence execvp, which
  // searches PATH.
  all.insert(all.begin(), wrapper.begin(), wrapper.end());
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its server with it
    int log = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out[1], 1);
    ::dup2(log, 2);
    ::close(out[0]);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // Reads the start-up lines until the one that says runs' limits (the last).
  std::string text;
  char buf[512];
  // Also ends when the child exits early, since read then returns 0. That works because the parent
  // has closed its own copy of the pipe's write end.
  while (text.find("at most") == std::string::npos) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  started_ = text;
  auto at = text.find("http://127.0.0.1:");
  if (at == std::string::npos) at = text.find("https://127.0.0.1:");
  // A constructor that throws gets no destructor call, so the child is killed and reaped here.
  if (at == std::string::npos) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("the server did not start: " + text + read_file(log_path_));
  }
  port_ = static_cast<unsigned short>(std::stoi(text.substr(text.find("127.0.0.1:", at) + 10)));
}

Server::~Server() {
  // The process must have ended before its log is removed.
  stop();
  std::error_code ec;
  fs::remove(log_path_, ec);
}

int Server::stop(int sig) {
  // Already stopped: a test may call stop() itself and the destructor's call then does nothing.
  if (pid_ < 0) return 0;
  ::kill(pid_, sig);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // Death by a signal is reported as shells do it: SIGKILL, number 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Server::log() const { return read_file(log_path_); }

bool Server::wait_log(const std::string& text, int timeout_ms) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look, for text that arrived during the final sleep.
  return log().find(text) != std::string::npos;
}

std::string HttpReply::header(const std::string& name) const {
  std::string out;
  // Names are stored in lower case, so ask for "set-cookie", not "Set-Cookie". A header sent twice
  // comes back as two lines, an absent one as an empty string.
  auto [a, b] = headers.equal_range(name);
  for (auto it = a; it != b; ++it) out += (out.empty() ? "" : "\n") + it->second;
  return out;
}

HttpReply http_request(unsigned short port, const std::string& method, const std::string& target,
                       const std::string& body, const Headers& headers) {
  net::io_context io;
  tcp::socket socket(io);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  return http_exchange(socket, port, method, target, body, headers);
}

std::string form(const std::string& name, const std::string& password) {
  // Nothing is percent-encoded, so names and passwords must avoid characters such as &, + and %.
  return "name=" + name + "&password=" + password;
}

std::string sign_in(const Server& server, const std::string& name, const std::string& password) {
  HttpReply r =
      http_request(server.port(), "POST", "/signin", form(name, password), {{"Origin", server.origin()}});
  // A reply other than the redirect counts as not signed in, whatever its reason.
  if (r.status != 303) return {};
  std::string cookie = r.header("set-cookie");
  return cookie.substr(0, cookie.find(';'));
}

// Once the thread runs, the stream and its buffer belong to it. The lock guards screen, notices,
// received and closed, which the test's thread reads too.
struct Terminal::Impl {
  // Declared before the stream, which is built on it and has to be destroyed first.
  net::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer in;
  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  VtScreen screen;
  std::vector<std::string> notices;
  std::size_t received = 0;
  bool closed = false;

  void read() {
    ws.async_read(in, [this](beast::error_code ec, std::size_t) {
      std::lock_guard<std::mutex> g(lock);
      if (ec) {
        // No further read is queued after an error, so the thread's run() can come to its end.
        closed = true;
        changed.notify_all();
        return;
      }
      std::string data = beast::buffers_to_string(in.data());
      in.consume(in.size());
      // Text frames are notices; binary frames are terminal output for the screen.
      if (ws.got_text()) {
        notices.push_back(data);
      } else {
        received += data.size();
        screen.feed(data);
      }
      changed.notify_all();
      // Queues the next read and returns at once. Its handler runs later from run(), so holding
      // the lock here does not deadlock.
      read();
    });
  }
};

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Terminal> Terminal::open(unsigned short port, const std::string& cookie,
                                         const std::string& origin, int* refused, std::string* refusal_body,
                                         bool reading) {
  auto impl = std::make_unique<Impl>();
  beast::get_lowest_layer(impl->ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  impl->ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    if (!origin.empty()) req.set(http::field::origin, origin);
  }));
  websocket::response_type res;
  beast::error_code ec;
  // The asynchronous form, since it keeps a refusal's response for the caller.
  impl->ws.async_handshake(res, "127.0.0.1:" + std::to_string(port), "/ws",
                           [&](beast::error_code e) { ec = e; });
  impl->io.run();
  // run() has run out of work and left the context stopped; without this the thread's run() would
  // return immediately.
  impl->io.restart();
  if (ec) {
    if (refused) *refused = static_cast<int>(res.result_int());
    if (refusal_body) *refusal_body = res.body();
    return nullptr;
  }
  if (refused) *refused = 101;
  impl->ws.binary(true);
  // Queued before the thread starts, since run() returns when it finds no work.
  if (reading) impl->read();
  // The Impl stays at this address when its unique_ptr moves into the Terminal.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->io.run(); });
  return std::unique_ptr<Terminal>(new Terminal(std::move(impl)));
}

Terminal::~Terminal() {
  close();
  // The thread uses the Impl, so it must be finished before that is destroyed.
  if (impl_->thread.joinable()) impl_->thread.join();
}

void Terminal::type(const std::string& bytes) {
  auto data = std::make_shared<std::string>(bytes);
  // Writes happen on the connection's thread, so the stream is not used from two threads at once.
  // The call returns before the bytes are sent, and the shared string keeps them alive until then.
  net::post(impl_->io, [this, data] {
    beast::error_code ec;
    // Set for each message, because send_text switches the same stream to text.
    impl_->ws.binary(true);
    impl_->ws.write(net::buffer(*data), ec);
  });
}

void Terminal::send_text(const std::string& json) {
  auto data = std::make_shared<std::string>(json);
  net::post(impl_->io, [this, data] {
    beast::error_code ec;
    impl_->ws.text(true);
    impl_->ws.write(net::buffer(*data), ec);
  });
}

void Terminal::close() {
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    if (impl_->closed) return;
  }
  // A dropped connection, as when a laptop lid closes: no closing handshake.
  net::post(impl_->io, [this] {
    beast::error_code ec;
    // Shutting the socket down makes the pending read fail, and its handler sets `closed`, which
    // the wait below looks for.
    beast::get_lowest_layer(impl_->ws).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(impl_->ws).close();
  });
  std::unique_lock<std::mutex> g(impl_->lock);
  impl_->changed.wait_for(g, std::chrono::seconds(5), [this] { return impl_->closed; });
}

bool Terminal::wait_until(const std::function<bool(const VtScreen&, const std::vector<std::string>&)>& done,
                          int timeout_ms) {
  std::unique_lock<std::mutex> g(impl_->lock);
  // `done` runs with the lock held, so it must not call dump() or another method that takes it. It
  // is checked before any waiting, so something already on the screen counts.
  return impl_->changed.wait_for(g, std::chrono::milliseconds(timeout_ms),
                                 [&] { return done(impl_->screen, impl_->notices); });
}

bool Terminal::wait_for_row(int row, const std::string& part, int timeout_ms) {
  return wait_until([&](const VtScreen& s, auto&) { return s.row_text(row).find(part) != std::string::npos; },
                    timeout_ms);
}

bool Terminal::wait_notice(const std::string& part, int timeout_ms) {
  return wait_until(
      [&](const VtScreen&, const std::vector<std::string>& notices) {
        // Notices are kept from the start of the connection, so an old one matches again at once.
        for (auto& n : notices)
          if (n.find(part) != std::string::npos) return true;
        return false;
      },
      timeout_ms);
}

bool Terminal::closed_by_server(int timeout_ms) {
  std::unique_lock<std::mutex> g(impl_->lock);
  // Any failed read sets this flag, close() included, so ask before closing from this side. An
  // open connection costs the full timeout.
  return impl_->changed.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return impl_->closed; });
}

std::string Terminal::dump() {
  std::lock_guard<std::mutex> g(impl_->lock);
  std::string out;
  // Rows count from 1, as they do for wait_for_row.
  for (int r = 1; r <= kRunRows; ++r) out += std::to_string(r) + "|" + impl_->screen.row_text(r) + "|\n";
  for (auto& n : impl_->notices) out += "notice " + n + "\n";
  return out;
}

std::size_t Terminal::bytes_received() {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->received;
}

}  // namespace classroom::testing
