#pragma once
// The runs: at most one per student, each its program on a pseudo-terminal
// with the server's own copy of the screen. A run outlives its browser
// connection for the reconnect window; a second connection takes it over.
// The class's run keeper starts each run and holds it, so a run outlives the
// server too: a new server takes every live run over and has the program
// paint its screen again.
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <functional>
#include <chrono>
#include <deque>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runs/run_state.hpp"
#include "ops/metrics.hpp"
#include "runs/vt_screen.hpp"
#include "server/settings.hpp"

namespace classroom {

// A browser connection as a run sees it.
class Viewer {
 public:
  virtual ~Viewer() = default;
  virtual void output(std::string_view bytes) = 0;   // terminal bytes, in order
  virtual void notice(const std::string& json) = 0;  // a message for the page
  virtual std::size_t backlog() const = 0;           // bytes queued but not yet sent
  virtual void close_taken_over() = 0;               // another connection has the run now
  virtual void run_failed() = 0;                     // its run, told as started, could not be started
};

struct Run;
struct KeeperMessage;

// The class's run keeper as the server reached it at its start.
struct KeeperLink {
  int socket = -1;         // connected, owned by the run manager
  bool sandboxed = false;  // false only with --no-sandbox
};

// Unchanged: the viewer already has the student's live run.
enum class AttachResult { Started, Resumed, TookOver, Full, Failed, Unchanged };

struct RunPicture {
  std::string student;
  bool live = false;
  bool connected = false;
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point connected_since;  // or last seen, when not connected
  const VtScreen* screen = nullptr;
  RunState state = RunState::TitlePage;
  std::chrono::system_clock::time_point state_since;
  std::optional<std::chrono::system_clock::time_point> last_key;
  std::optional<std::chrono::system_clock::time_point> ended;
};

// What a teacher's end or fresh start did.
enum class TeacherAction { Ended, Restarting, Started, NoRun };

// What the operator's figures hear of the runs, by run key.
struct RunEvents {
  std::function<void(const std::string& key)> started;
  std::function<void(const std::string& key, RunEnding how)> ended;
  std::function<void(const std::string& key, std::chrono::steady_clock::duration took)> echoed;
};

// Runs are kept by key: the student's name, or in a school "CLASS/NAME".
class RunManager {
 public:
  // Takes over every run the keeper holds.
  RunManager(boost::asio::io_context& io, const ServerSettings& settings, KeeperLink keeper,
             RunEvents events = {});
  ~RunManager();

  // Connects `viewer` to the student's run, starting one in `data_dir` when
  // there is none live. The viewer gets the screen as it stands first.
  AttachResult attach(const std::string& student, const std::string& data_dir,
                      std::shared_ptr<Viewer> viewer);
  // The viewer is gone; the run waits for the reconnect window.
  void detach(const std::string& student, const Viewer* viewer);
  // Keys from the viewer; dropped unless it is the run's current viewer.
  void input(const std::string& student, const Viewer* viewer, std::string_view bytes);
  // The viewer has sent what it had queued: the terminal is read again.
  void drained(const std::string& student);
  // A new run for a student whose run has ended; nothing when the viewer
  // already has a live one.
  AttachResult restart(const std::string& student, const std::string& data_dir,
                       std::shared_ptr<Viewer> viewer);

  // The teacher ends the student's run; with `afresh` a new one starts in its
  // place (at once for a connected student, at their next connection else).
  TeacherAction end_by_teacher(const std::string& student, bool afresh);

  int live_runs() const { return live_; }
  // The live runs whose keys start with `prefix`.
  int live_runs(const std::string& prefix) const;
  // Brings every live run's state up to date (the screen and the process).
  void refresh_states();
  bool sandboxed() const { return keeper_.sandboxed; }
  // A key was written within the echo wait and its echo has not come: the
  // server stays awake for it instead of sleeping (settings' echo_wait).
  bool echo_awaited() const;
  // The runs whose keys start with `prefix`, with the prefix taken off.
  std::vector<RunPicture> pictures(const std::string& prefix = {}) const;
  // Every live run gets SIGHUP (the class is ending).
  void hang_up_all();
  // Every live run whose key starts with `prefix` gets SIGHUP (its class is gone).
  void hang_up_all(const std::string& prefix);

 private:
  AttachResult launch(const std::string& student, const std::string& data_dir, std::shared_ptr<Viewer> viewer,
                      bool by_teacher);
  std::shared_ptr<Run> start(const std::string& student, const std::string& data_dir);
  std::shared_ptr<Run> adopt(const std::string& student, pid_t pid, int master, std::time_t started);
  void has_started(Run& run, pid_t pid, int master, std::time_t started);
  void started(KeeperMessage& m);
  void start_failed(const std::string& student, const std::string& why);
  void take_over();
  void tell(std::vector<std::string> message);
  void send_waiting();
  void listen_keeper();
  void from_keeper(KeeperMessage& m);
  void keeper_lost();
  void read_more(const std::shared_ptr<Run>& run);
  void read_now(const std::shared_ptr<Run>& run);
  void write_more(const std::shared_ptr<Run>& run);
  void start_window(const std::shared_ptr<Run>& run);
  void hang_up(const std::shared_ptr<Run>& run, const char* why, RunEnding as);
  void reaped(pid_t pid, int status);
  void maybe_ended(const std::shared_ptr<Run>& run);
  void classify(const std::shared_ptr<Run>& run);
  void no_echo_awaited(Run& run);

  boost::asio::io_context& io_;
  const ServerSettings& settings_;
  KeeperLink keeper_;
  RunEvents events_;
  boost::asio::posix::stream_descriptor keeper_socket_;
  std::deque<std::vector<std::string>> outbox_;  // for the keeper, in order
  bool waiting_to_send_ = false;
  std::map<std::string, std::shared_ptr<Run>> runs_;
  int live_ = 0;
  int echoes_awaited_ = 0;                               // runs holding a key not yet echoed
  std::chrono::steady_clock::time_point awake_until_{};  // the last key's time and the echo wait
  static constexpr std::size_t kReadChunk = 4096;
  std::array<char, kReadChunk> read_buffer_{};  // what a run's terminal gave at its last read
};

}  // namespace classroom
