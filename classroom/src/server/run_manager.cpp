#include "server/run_manager.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "keeper/keeper_link.hpp"
#include "runs/pty_spawn.hpp"
#include "server/log.hpp"

namespace classroom {

namespace asio = boost::asio;
using SysClock = std::chrono::system_clock;

namespace {

constexpr std::size_t kMaxPendingInput = 64 * 1024;      // keys the program has not read yet
constexpr auto kEndAfterExit = std::chrono::seconds(2);  // output left after the program's exit
// The screen is classified at most this often while output flows; a
// teacher's look classifies it again in any case.
constexpr auto kClassifyEvery = std::chrono::milliseconds(250);

constexpr const char* kEndedByTeacher =
    R"({"type":"ended","by":"teacher","message":"Your teacher has ended this run."})";
constexpr const char* kStartedByTeacher =
    R"({"type":"started","by":"teacher","message":"Your teacher has started your run afresh."})";
constexpr int kKeeperAnswerMs = 10000;  // the keeper answers at once; this is its bound

// The program paints its whole screen again, into a new server's copy: a
// change of the terminal's width and back, each with its SIGWINCH (a
// terminal's size set to what it is already sends none).
void repaint_from_program(int master) {
  winsize ws{};
  ws.ws_row = kRunRows;
  ws.ws_col = kRunCols + 1;
  ::ioctl(master, TIOCSWINSZ, &ws);
  ws.ws_col = kRunCols;
  ::ioctl(master, TIOCSWINSZ, &ws);
}

std::string exit_text(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// The student's page is told when the teacher's fresh start cannot be made.
void answer_teacher_start(AttachResult result, Viewer& viewer) {
  if (result == AttachResult::Full)
    viewer.notice(
        R"({"type":"refused","message":"The classroom has as many runs as it can take. Try again later."})");
  else if (result == AttachResult::Failed)
    viewer.notice(
        R"({"type":"refused","message":"The server cannot start your run just now. Tell your teacher."})");
}

}  // namespace

struct Run {
  explicit Run(asio::io_context& io) : pty(io), window(io), ending(io) {}

  std::string student;
  std::string data_dir;
  pid_t pid = -1;
  asio::posix::stream_descriptor pty;
  VtScreen screen;
  std::shared_ptr<Viewer> viewer;
  asio::steady_timer window;  // the reconnect window, then the grace after SIGHUP
  asio::steady_timer ending;  // after the program's exit, for its last output
  std::string pending_input;
  std::string writing_input;
  bool reading = false;
  bool unread = true;  // the terminal may hold output no readiness will be signalled for
  bool writing = false;
  bool paused = false;
  bool eof = false;
  bool reaped = false;
  bool ended = false;
  // Asked of the keeper, whose answer has not come yet: no process and no
  // terminal so far; keys wait, a hang-up is sent once it has started.
  bool starting = false;
  bool started_by_teacher = false;  // a failed start is told on the page, which stays open
  bool hung_up = false;
  RunEnding hung_up_as = RunEnding::ServerStopping;
  std::string hung_up_why;
  std::optional<std::chrono::steady_clock::time_point> key_at;  // the oldest key not yet echoed
  int status = 0;
  SysClock::time_point started = SysClock::now();
  SysClock::time_point connected_since = SysClock::now();
  // Where the run stands, for the teacher.
  RunState state = RunState::TitlePage;
  SysClock::time_point state_since = SysClock::now();
  std::optional<SysClock::time_point> last_key;
  std::optional<SysClock::time_point> ended_at;
  std::chrono::steady_clock::time_point classified{};
  bool screen_changed = false;
  bool by_teacher = false;  // ended by the teacher
  bool afresh = false;      // and a new run wanted in its place
};

RunEnding ending_of(const Run& run) {
  if (run.hung_up) return run.hung_up_as;
  if (WIFEXITED(run.status)) return WEXITSTATUS(run.status) == 0 ? RunEnding::Exited : RunEnding::Failed;
  return RunEnding::Signalled;
}

RunManager::RunManager(asio::io_context& io, const ServerSettings& settings, KeeperLink keeper,
                       RunEvents events)
    : io_(io),
      settings_(settings),
      keeper_(keeper),
      events_(std::move(events)),
      keeper_socket_(io, keeper.socket) {
  take_over();
  listen_keeper();
}

RunManager::~RunManager() = default;

// The keeper says which runs it holds, each with its terminal; each is the
// server's again, waiting for its student for a reconnect window.
void RunManager::take_over() {
  if (!send_message(keeper_.socket, {"hello", std::to_string(kKeeperProtocol),
                                     std::to_string(settings_.reconnect_window.count()),
                                     std::to_string(settings_.hangup_grace.count())}))
    throw std::runtime_error("the class's run keeper does not answer");
  for (;;) {
    KeeperMessage m;
    Received r = receive_message(keeper_.socket, m, kKeeperAnswerMs);
    if (r != Received::Message) throw std::runtime_error("the class's run keeper does not answer");
    if (m.word() == "ready") break;
    if (m.word() != "run" || m.fd < 0) {
      if (m.fd >= 0) ::close(m.fd);
      continue;
    }
    auto run =
        adopt(m.field(3), static_cast<pid_t>(m.number(1)), m.fd, static_cast<std::time_t>(m.number(2)));
    run->data_dir = m.field(4);
    log_line("run of " + run->student + " taken over from the run keeper (process " + m.field(1) + ")");
    read_more(run);
    start_window(run);
    tell({"idle", m.field(1), std::to_string(std::time(nullptr) + settings_.reconnect_window.count())});
    repaint_from_program(m.fd);
  }
}

std::shared_ptr<Run> RunManager::adopt(const std::string& student, pid_t pid, int master,
                                       std::time_t started) {
  // Read without blocking, whatever the keeper left set.
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  auto run = std::make_shared<Run>(io_);
  run->student = student;
  runs_[student] = run;
  ++live_;
  has_started(*run, pid, master, started);
  return run;
}

void RunManager::has_started(Run& run, pid_t pid, int master, std::time_t started) {
  run.starting = false;
  run.pid = pid;
  run.started = SysClock::from_time_t(started);
  run.pty.assign(master);
}

// Messages wait here while the keeper's queue is full, so that the server
// never blocks on the keeper while the keeper may be blocked on its answers
// to the server.
void RunManager::tell(std::vector<std::string> message) {
  if (keeper_.socket < 0) return;
  outbox_.push_back(std::move(message));
  send_waiting();
}

void RunManager::send_waiting() {
  while (keeper_.socket >= 0 && !outbox_.empty() && !waiting_to_send_) {
    Sent r = try_send_message(keeper_.socket, outbox_.front());
    if (r == Sent::Gone) return keeper_lost();
    if (r == Sent::Done) {
      outbox_.pop_front();
      continue;
    }
    waiting_to_send_ = true;
    keeper_socket_.async_wait(asio::posix::descriptor::wait_write,
                              [this](const boost::system::error_code& ec) {
                                waiting_to_send_ = false;
                                if (!ec) send_waiting();
                              });
  }
}

void RunManager::listen_keeper() {
  if (keeper_.socket < 0) return;
  keeper_socket_.async_wait(asio::posix::descriptor::wait_read, [this](const boost::system::error_code& ec) {
    if (ec || keeper_.socket < 0) return;
    for (;;) {
      KeeperMessage m;
      Received r = receive_message(keeper_.socket, m);
      if (r == Received::Nothing) break;
      if (r == Received::Closed) return keeper_lost();
      from_keeper(m);
    }
    listen_keeper();
  });
}

void RunManager::from_keeper(KeeperMessage& m) {
  if (m.word() == "started") return started(m);
  if (m.fd >= 0) ::close(m.fd);  // a terminal comes only with a start's answer
  if (m.word() == "exited") reaped(static_cast<pid_t>(m.number(1)), static_cast<int>(m.number(2)));
  if (m.word() == "failed") start_failed(m.field(1), m.field(2));
}

// The keeper's answer to a start: the run's process and terminal.
void RunManager::started(KeeperMessage& m) {
  const std::string& student = m.field(1);
  auto pid = static_cast<pid_t>(m.number(2));
  auto it = runs_.find(student);
  if (it == runs_.end() || !it->second->starting || m.fd < 0) {
    if (m.fd >= 0) ::close(m.fd);
    if (pid > 0) tell({"hangup", std::to_string(pid), "nobody waits for it"});
    return;
  }
  auto run = it->second;
  ::fcntl(m.fd, F_SETFL, ::fcntl(m.fd, F_GETFL) | O_NONBLOCK);
  has_started(*run, pid, m.fd, static_cast<std::time_t>(m.number(3)));
  m.fd = -1;
  log_line("run of " + student + " started (process " + m.field(2) + ")");
  if (events_.started) events_.started(student);
  // What happened while it started.
  if (run->hung_up) {
    tell({"hangup", std::to_string(pid), run->hung_up_why});
  } else if (!run->viewer) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(run->window.expiry() -
                                                                 std::chrono::steady_clock::now());
    tell({"idle", std::to_string(pid),
          std::to_string(std::time(nullptr) + std::max<long long>(0, left.count()))});
  }
  read_more(run);
  write_more(run);
}

// The keeper could not start the run: as if it had never been asked for.
void RunManager::start_failed(const std::string& student, const std::string& why) {
  auto it = runs_.find(student);
  if (it == runs_.end() || !it->second->starting) return;
  auto run = it->second;
  runs_.erase(it);
  --live_;
  no_echo_awaited(*run);
  run->starting = false;
  run->ended = true;
  run->window.cancel();
  log_line("cannot start a run for " + student + ": " +
           (why.empty() ? "the run keeper did not start it" : why));
  auto viewer = std::move(run->viewer);
  if (!viewer) return;
  if (run->started_by_teacher)
    answer_teacher_start(AttachResult::Failed, *viewer);
  else
    viewer->run_failed();
}

// Without its keeper no run can go on: each ends as its terminal closes.
void RunManager::keeper_lost() {
  if (keeper_.socket < 0) return;
  log_line("the class's run keeper is gone: its runs end and no new run can start");
  boost::system::error_code ignored;
  keeper_socket_.close(ignored);
  keeper_.socket = -1;
  outbox_.clear();
  std::vector<std::string> starting;
  for (auto& [name, run] : runs_)
    if (run->starting) starting.push_back(name);
  for (const std::string& name : starting) start_failed(name, "the run keeper is gone");
  for (auto& [name, run] : runs_)
    if (!run->reaped) reaped(run->pid, 0);
}

void RunManager::reaped(pid_t pid, int status) {
  for (auto& [name, held] : runs_) {
    if (held->pid != pid || held->reaped) continue;
    auto run = held;  // the table's entry may be a new run's by the end
    run->reaped = true;
    run->status = status;
    if (!run->eof) {
      // Something the program left behind may still hold the terminal open:
      // the run ends a moment later all the same.
      run->ending.expires_after(kEndAfterExit);
      run->ending.async_wait([this, run](const boost::system::error_code& ec) {
        if (ec) return;
        run->eof = true;
        maybe_ended(run);
      });
    }
    maybe_ended(run);
    return;
  }
}

void RunManager::maybe_ended(const std::shared_ptr<Run>& run) {
  if (run->ended || !run->eof || !run->reaped) return;
  run->ended = true;
  run->ended_at = SysClock::now();
  run->state = RunState::Ended;
  run->state_since = *run->ended_at;
  --live_;
  no_echo_awaited(*run);
  run->window.cancel();
  run->ending.cancel();
  boost::system::error_code ignored;
  run->pty.close(ignored);
  log_line("run of " + run->student + " ended (" + exit_text(run->status) + ")");
  if (events_.ended) events_.ended(run->student, ending_of(*run));
  if (!run->viewer) return;
  if (run->afresh) {
    // The new run takes the old one's place in the table, where `run` may
    // refer: what the start needs is copied first.
    auto viewer = std::move(run->viewer);
    const std::string student = run->student, data_dir = run->data_dir;
    viewer->notice(kStartedByTeacher);
    answer_teacher_start(launch(student, data_dir, viewer, true), *viewer);
    return;
  }
  run->viewer->notice(run->by_teacher ? kEndedByTeacher : R"({"type":"ended"})");
}

void RunManager::classify(const std::shared_ptr<Run>& run) {
  run->screen_changed = false;
  run->classified = std::chrono::steady_clock::now();
  if (run->ended || run->state == RunState::NextModule) return;
  RunState now = run->state;
  auto page = page_on_screen(run->screen);
  // The hand-off follows the endorsement page (or a recovery box drawn over
  // it); only then is the run's process looked at.
  bool may_hand_off = run->state == RunState::EndorsementPage || run->state == RunState::RecoveryBox;
  if (may_hand_off && !run->reaped && handed_off(run->pid))
    now = RunState::NextModule;
  else if (page)
    now = *page;
  if (now == run->state) return;
  run->state = now;
  run->state_since = SysClock::now();
}

void RunManager::refresh_states() {
  for (auto& [name, run] : runs_)
    if (!run->ended) classify(run);
}

TeacherAction RunManager::end_by_teacher(const std::string& student, bool afresh) {
  auto it = runs_.find(student);
  if (it == runs_.end()) return TeacherAction::NoRun;
  auto run = it->second;
  if (run->ended) {
    if (!afresh || !run->viewer) return TeacherAction::NoRun;
    auto viewer = std::move(run->viewer);
    const std::string data_dir = run->data_dir;
    viewer->notice(kStartedByTeacher);
    answer_teacher_start(launch(student, data_dir, viewer, true), *viewer);
    return TeacherAction::Started;
  }
  run->by_teacher = true;
  run->afresh = afresh;
  log_line("run of " + student + (afresh ? " started afresh" : " ended") + " by the teacher");
  hang_up(run, "the teacher ended it", RunEnding::ByTeacher);
  return afresh ? TeacherAction::Restarting : TeacherAction::Ended;
}

// Asks the keeper for the run and goes on: its answer comes on the keeper's
// socket (started), while other connections are served.
std::shared_ptr<Run> RunManager::start(const std::string& student, const std::string& data_dir) {
  const RunLimits& l = settings_.run_limits;
  if (keeper_.socket < 0) {
    log_line("cannot start a run for " + student + ": the run keeper is gone");
    return nullptr;
  }
  auto run = std::make_shared<Run>(io_);
  run->student = student;
  run->data_dir = data_dir;
  run->starting = true;
  runs_[student] = run;
  ++live_;
  tell({"start", student, data_dir, settings_.program, keeper_.sandboxed ? "1" : "0",
        std::to_string(l.memory_mib), std::to_string(l.open_files), std::to_string(l.processes),
        std::to_string(l.file_size_mib), std::to_string(l.cpu_seconds)});
  return run->ended ? nullptr : run;  // ended: the keeper was found gone
}

AttachResult RunManager::attach(const std::string& student, const std::string& data_dir,
                                std::shared_ptr<Viewer> viewer) {
  auto it = runs_.find(student);
  if (it != runs_.end() && !it->second->ended) {
    auto run = it->second;
    AttachResult result = AttachResult::Resumed;
    if (run->viewer) {
      run->viewer->close_taken_over();
      log_line("run of " + student + " taken over by a new connection");
      result = AttachResult::TookOver;
    } else {
      log_line("run of " + student + " resumed");
    }
    run->window.cancel();
    if (!run->starting) tell({"busy", std::to_string(run->pid)});
    run->viewer = std::move(viewer);
    run->connected_since = SysClock::now();
    run->viewer->output(run->screen.repaint());
    if (run->paused) {
      run->paused = false;
      read_more(run);
    }
    return result;
  }
  return restart(student, data_dir, std::move(viewer));
}

AttachResult RunManager::restart(const std::string& student, const std::string& data_dir,
                                 std::shared_ptr<Viewer> viewer) {
  return launch(student, data_dir, std::move(viewer), false);
}

AttachResult RunManager::launch(const std::string& student, const std::string& data_dir,
                                std::shared_ptr<Viewer> viewer, bool by_teacher) {
  auto it = runs_.find(student);
  if (it != runs_.end() && !it->second->ended) {
    if (it->second->viewer == viewer) return AttachResult::Unchanged;
    return attach(student, data_dir, std::move(viewer));
  }
  if (live_ >= settings_.max_runs) {
    log_line("refused a run for " + student + ": the server already has " + std::to_string(live_) + " runs");
    return AttachResult::Full;
  }
  auto run = start(student, data_dir);
  if (!run) return AttachResult::Failed;
  run->started_by_teacher = by_teacher;
  run->viewer = std::move(viewer);
  return AttachResult::Started;
}

void RunManager::detach(const std::string& student, const Viewer* viewer) {
  auto it = runs_.find(student);
  if (it == runs_.end() || it->second->viewer.get() != viewer) return;
  auto run = it->second;
  run->viewer.reset();
  run->connected_since = SysClock::now();
  if (run->ended) return;
  if (run->paused) {
    run->paused = false;
    read_more(run);
  }
  log_line("connection of " + student + " closed; the run waits " +
           std::to_string(settings_.reconnect_window.count()) + " s for it");
  start_window(run);
  if (!run->starting)
    tell({"idle", std::to_string(run->pid),
          std::to_string(std::time(nullptr) + settings_.reconnect_window.count())});
}

void RunManager::start_window(const std::shared_ptr<Run>& run) {
  run->window.expires_after(settings_.reconnect_window);
  run->window.async_wait([this, run](const boost::system::error_code& ec) {
    if (ec || run->ended || run->viewer) return;
    hang_up(run, "nobody came back within the reconnect window", RunEnding::Abandoned);
  });
}

void RunManager::hang_up(const std::shared_ptr<Run>& run, const char* why, RunEnding as) {
  if (run->ended || run->hung_up) return;
  run->hung_up = true;
  run->hung_up_as = as;
  run->hung_up_why = why;
  log_line("run of " + run->student + " sent SIGHUP: " + why);
  // The keeper sends it, and SIGKILL after the grace, while the process is
  // its own unreaped child, so the number cannot belong to anyone else.
  if (!run->reaped && !run->starting) tell({"hangup", std::to_string(run->pid), why});
}

void RunManager::hang_up_all() {
  for (auto& [name, run] : runs_) hang_up(run, "the server is stopping", RunEnding::ServerStopping);
}

void RunManager::hang_up_all(const std::string& prefix) {
  for (auto& [key, run] : runs_)
    if (key.rfind(prefix, 0) == 0)
      hang_up(run, "its class is no longer served here", RunEnding::ServerStopping);
}

int RunManager::live_runs(const std::string& prefix) const {
  int n = 0;
  for (const auto& [key, run] : runs_)
    if (!run->ended && key.rfind(prefix, 0) == 0) ++n;
  return n;
}

void RunManager::read_more(const std::shared_ptr<Run>& run) {
  if (run->reading || run->eof || run->starting) return;
  // The terminal is read only as fast as the browser takes it: while the
  // connection has a full buffer, the program waits on its own writes.
  if (run->viewer && run->viewer->backlog() >= settings_.output_buffer) {
    run->paused = true;
    // Output that comes meanwhile is signalled to nobody: it is read first
    // when the reading goes on.
    run->unread = true;
    return;
  }
  run->reading = true;
  auto then = [this, run](const boost::system::error_code& ec) {
    run->reading = false;
    if (ec) {
      if (ec != asio::error::operation_aborted) {
        run->eof = true;
        maybe_ended(run);
      }
      return;
    }
    read_now(run);
  };
  // Readiness is signalled when output comes, so what a full read left is
  // read at the next turn without waiting for it.
  if (run->unread)
    asio::post(io_, [then] { then({}); });
  else
    run->pty.async_wait(asio::posix::descriptor::wait_read, then);
}

// One read into the runs' shared buffer, taken at once: no run keeps a
// buffer of its own while it waits.
void RunManager::read_now(const std::shared_ptr<Run>& run) {
  if (run->eof || !run->pty.is_open()) return;
  ssize_t n;
  do {
    n = ::read(run->pty.native_handle(), read_buffer_.data(), read_buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    run->unread = false;
    return read_more(run);
  }
  if (n <= 0) {
    run->eof = true;
    return maybe_ended(run);
  }
  run->unread = static_cast<std::size_t>(n) == read_buffer_.size();
  std::string_view bytes(read_buffer_.data(), static_cast<std::size_t>(n));
  run->screen.feed(bytes);
  run->screen_changed = true;
  if (std::chrono::steady_clock::now() - run->classified >= kClassifyEvery) classify(run);
  if (run->viewer) {
    run->viewer->output(bytes);
    if (run->key_at && events_.echoed)
      events_.echoed(run->student, std::chrono::steady_clock::now() - *run->key_at);
  }
  no_echo_awaited(*run);
  read_more(run);
}

void RunManager::no_echo_awaited(Run& run) {
  if (run.key_at) --echoes_awaited_;
  run.key_at.reset();
}

bool RunManager::echo_awaited() const {
  return echoes_awaited_ > 0 && std::chrono::steady_clock::now() < awake_until_;
}

void RunManager::drained(const std::string& student) {
  auto it = runs_.find(student);
  if (it == runs_.end()) return;
  auto& run = it->second;
  if (run->paused && (!run->viewer || run->viewer->backlog() < settings_.output_buffer)) {
    run->paused = false;
    read_more(run);
  }
}

void RunManager::input(const std::string& student, const Viewer* viewer, std::string_view bytes) {
  auto it = runs_.find(student);
  if (it == runs_.end()) return;
  auto run = it->second;
  if (run->ended || run->viewer.get() != viewer) return;
  if (run->pending_input.size() + bytes.size() > kMaxPendingInput) {
    log_event(LogKind::DroppedKeys, "keys of " + student + " dropped: the program is not reading them");
    return;
  }
  run->pending_input.append(bytes);
  const auto now = std::chrono::steady_clock::now();
  if (!run->key_at) {
    run->key_at = now;
    ++echoes_awaited_;
  }
  awake_until_ = now + settings_.echo_wait;
  run->last_key = SysClock::now();
  write_more(run);
}

void RunManager::write_more(const std::shared_ptr<Run>& run) {
  if (run->writing || run->pending_input.empty() || run->eof || run->starting) return;
  run->writing = true;
  run->writing_input.swap(run->pending_input);
  run->pending_input.clear();
  asio::async_write(run->pty, asio::buffer(run->writing_input),
                    [this, run](const boost::system::error_code& ec, std::size_t) {
                      run->writing = false;
                      run->writing_input.clear();
                      if (ec) {
                        run->pending_input.clear();
                        return;
                      }
                      write_more(run);
                    });
}

std::vector<RunPicture> RunManager::pictures(const std::string& prefix) const {
  std::vector<RunPicture> out;
  for (const auto& [key, run] : runs_)
    if (key.rfind(prefix, 0) == 0)
      out.push_back({key.substr(prefix.size()), !run->ended, run->viewer != nullptr, run->started,
                     run->connected_since, &run->screen, run->state, run->state_since, run->last_key,
                     run->ended_at});
  return out;
}

}  // namespace classroom
