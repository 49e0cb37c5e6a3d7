#pragma once
// The real server on loopback, for tests without a browser: a class made with
// the teacher's command line, the server started as its own process, and small
// HTTP and WebSocket clients that read a run's terminal through libvterm.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runs/vt_screen.hpp"

namespace classroom::testing {

namespace fs = std::filesystem;

// The build tree's programs.
std::string classroom_program();
std::string run_probe_program();  // a run's program that reports what it sees
std::string build_dir();

struct CommandResult {
  int status = -1;
  std::string out;  // standard output and error together
};
// Runs the teacher's command line with `input` on standard input.
CommandResult run_cli(const std::vector<std::string>& args, const std::string& input = "");

// A fresh class directory with the given students (name, password), removed at the end.
struct TestClass {
  explicit TestClass(const std::vector<std::pair<std::string, std::string>>& students,
                     const std::vector<std::pair<std::string, std::string>>& teachers = {});
  ~TestClass();
  fs::path dir;
};

class Server {
 public:
  // `extra` are further serve options; `wrapper`, a command the server is started under.
  Server(const TestClass& cls, const std::vector<std::string>& extra = {},
         const std::vector<std::string>& wrapper = {});
  ~Server();
  unsigned short port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string log() const;                          // what it has written to standard error so far
  std::string started() const { return started_; }  // its start-up lines
  bool wait_log(const std::string& text, int timeout_ms) const;
  // SIGINT, which ends every run, or `sig`; the exit status once it has ended.
  int stop(int sig = 2);
  int pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  fs::path log_path_;
  std::string started_;
};

struct HttpReply {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;
HttpReply http_request(unsigned short port, const std::string& method, const std::string& target,
                       const std::string& body = "", const Headers& headers = {});

// Signs in through the form; the session cookie ("corvelle_session=..."), or empty.
std::string sign_in(const Server& server, const std::string& name, const std::string& password);
std::string form(const std::string& name, const std::string& password);

// A terminal connection as the page makes it, read on its own thread.
class Terminal {
 public:
  // Nothing and `refused` set to the HTTP status when the upgrade is refused.
  // With `reading` false nothing is read from the connection: a browser that has stalled.
  static std::unique_ptr<Terminal> open(unsigned short port, const std::string& cookie,
                                        const std::string& origin, int* refused = nullptr,
                                        std::string* refusal_body = nullptr, bool reading = true);
  ~Terminal();

  void type(const std::string& bytes);
  void send_text(const std::string& json);
  void close();

  // Waits until `done` holds over the screen and the notices so far.
  bool wait_until(const std::function<bool(const VtScreen&, const std::vector<std::string>&)>& done,
                  int timeout_ms);
  bool wait_for_row(int row, const std::string& part, int timeout_ms);
  bool wait_notice(const std::string& part, int timeout_ms);
  bool closed_by_server(int timeout_ms);
  std::string dump();
  std::size_t bytes_received();

  struct Impl;

 private:
  explicit Terminal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace classroom::testing
