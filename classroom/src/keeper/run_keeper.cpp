/*
 * Holds the processes and terminals of a class's runs outside the server, so that they outlive it
 * and can be handed to the next one. keep_runs sets up the process and its socket, then the loop
 * polls the listener, a signalfd and the connected server in one thread. Messages go to
 * from_server, ended children to reap, and tick applies the deadlines after each round. The
 * handlers share the map of runs and the one server socket, which a failed send closes.
 */
#include "keeper/run_keeper.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "keeper/keeper_link.hpp"
#include "runs/pty_spawn.hpp"
#include "runs/sandbox.hpp"

namespace classroom {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFirstServerWait = std::chrono::seconds(30);  // for the server that started it
constexpr auto kDirCheck = std::chrono::seconds(2);          // is the class directory still there?

void log(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::fprintf(stderr, "%s run keeper: %s\n", stamp, text.c_str());
}

struct KeptRun {
  pid_t pid = -1;
  // Kept open until the run is reaped; a server gets a duplicate, so the terminal survives that
  // server's end.
  int master = -1;
  std::string student;
  std::string data_dir;
  std::time_t started = 0;
  std::time_t idle_until = 0;  // the run's reconnect window ends then; 0 while connected
  bool hung_up = false;
  Clock::time_point kill_at{};  // after SIGHUP
};

struct Keeper {
  int dir_fd = -1;
  int listener = -1;
  int server = -1;
  int children = -1;  // signalfd for SIGCHLD, SIGTERM, SIGINT
  bool had_server = false;
  bool ending_all = false;
  Clock::time_point born = Clock::now();
  Clock::time_point next_dir_check = Clock::now() + kDirCheck;
  // Both hold until a hello brings other values.
  std::chrono::seconds window{900};
  std::chrono::seconds grace{10};
  std::map<pid_t, KeptRun> runs;
  std::map<std::string, SandboxPlan> plans;  // per program, as it is on disk

  // A failed send sets server to -1 in the middle of a handler, which is why the loop tests it
  // after each message.
  void send(const std::vector<std::string>& fields, int fd = -1) {
    if (server >= 0 && !send_message(server, fields, fd)) drop_server();
  }

  void drop_server() {
    if (server < 0) return;
    ::close(server);
    server = -1;
    // Only connected runs get a new deadline. With a window of 900 at time 5000 they get 5900,
    // while a run already idle until 5300 keeps that.
    std::time_t now = std::time(nullptr);
    for (auto& [pid, run] : runs)
      if (run.idle_until == 0) run.idle_until = now + window.count();
    if (!runs.empty())
      log("the server is gone; " + std::to_string(runs.size()) +
          " runs wait for it within their reconnect windows");
  }

  // Only the first call counts: a repeated one neither signals again nor puts off the SIGKILL,
  // which tick sends.
  void hang_up(KeptRun& run, const char* why) {
    if (run.hung_up) return;
    run.hung_up = true;
    run.kill_at = Clock::now() + grace;
    log("run of " + run.student + " sent SIGHUP: " + why);
    ::kill(run.pid, SIGHUP);
  }

  void end_all(const char* why) {
    // Makes start refuse new runs from here on; the present ones stay in the map until reaped.
    ending_all = true;
    for (auto& [pid, run] : runs) hang_up(run, why);
  }

  // A program replaced by an upgrade may need other libraries: its plan is
  // made again.
  const SandboxPlan& plan_for(const std::string& program) {
    struct stat st {};
    ::stat(program.c_str(), &st);
    // Inode and modification time tell a replaced file from the old one under the same path.
    std::string key = program + '\0' + std::to_string(st.st_ino) + '\0' + std::to_string(st.st_mtim.tv_sec) +
                      '.' + std::to_string(st.st_mtim.tv_nsec);
    auto it = plans.find(key);
    if (it == plans.end()) it = plans.emplace(key, sandbox_plan(program)).first;
    return it->second;
  }

  void start(const KeeperMessage& m) {
    const std::string& student = m.field(1);
    const std::string& data_dir = m.field(2);
    const std::string& program = m.field(3);
    bool sandboxed = m.field(4) == "1";
    RunLimits limits{m.number(5), m.number(6), m.number(7), m.number(8), m.number(9)};
    if (ending_all) return send({"failed", student, "the class is ending"});
    try {
      const SandboxPlan* plan = sandboxed ? &plan_for(program) : nullptr;
      Spawned child = spawn_on_pty(program, data_dir, limits, plan);
      KeptRun run;
      run.pid = child.pid;
      run.master = child.master;
      run.student = student;
      run.data_dir = data_dir;
      run.started = std::time(nullptr);
      // Stored before the reply, so if that send fails, drop_server gives this run a reconnect
      // window too.
      runs[child.pid] = run;
      send({"started", student, std::to_string(child.pid), std::to_string(run.started)}, child.master);
    } catch (const std::exception& e) {
      send({"failed", student, e.what()});
    }
  }

  void probe(const KeeperMessage& m) {
    std::string why;
    try {
      why = try_sandbox(plan_for(m.field(1)));
    } catch (const std::exception& e) {
      why = e.what();
    }
    send({"probe", why});
  }

  // Null when the pid is not held, as when the run ended while the message was on its way.
  KeptRun* find(const KeeperMessage& m) {
    auto it = runs.find(static_cast<pid_t>(m.number(1)));
    return it == runs.end() ? nullptr : &it->second;
  }

  void from_server(const KeeperMessage& m) {
    const std::string& w = m.word();
    if (w == "hello") {
      // A value that is absent, malformed, zero or negative gives the default.
      window = std::chrono::seconds(m.number(2) > 0 ? m.number(2) : 900);
      grace = std::chrono::seconds(m.number(3) > 0 ? m.number(3) : 10);
      for (auto& [pid, run] : runs) {
        run.idle_until = 0;
        send({"run", std::to_string(pid), std::to_string(run.started), run.student, run.data_dir},
             run.master);
      }
      // Comes after the runs, so it marks the end of their list.
      send({"ready", std::to_string(kKeeperProtocol)});
    } else if (w == "probe") {
      probe(m);
    } else if (w == "start") {
      start(m);
    } else if (w == "hangup") {
      if (KeptRun* r = find(m)) hang_up(*r, m.field(2).empty() ? "the server asked" : m.field(2).c_str());
    } else if (w == "idle") {
      // tick ignores this deadline while a server is connected; it counts once the server has
      // gone.
      if (KeptRun* r = find(m)) r->idle_until = m.number(2);
    } else if (w == "busy") {
      if (KeptRun* r = find(m)) r->idle_until = 0;
    } else if (w == "end-all") {
      end_all("the server is stopping");
    }
  }

  void accept_server() {
    int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, not the peer; only a process of the same user may
    // hold the runs.
    if (::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(s);
      return;
    }
    // Not drop_server, so no reconnect window starts for runs that are changing hands.
    if (server >= 0) {
      log("a new server takes the runs over from the one connected");
      ::close(server);
    }
    server = s;
    had_server = true;
  }

  void reap() {
    // Pending SIGCHLDs merge into one, so the signals are drained first and waitpid then repeats
    // until no ended child is left.
    signalfd_siginfo info{};
    while (::read(children, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) end_all("the run keeper was told to stop");
    }
    for (;;) {
      int status = 0;
      pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid <= 0) break;
      auto it = runs.find(pid);
      if (it == runs.end()) continue;
      ::close(it->second.master);
      // Erased before the send, so a server dropped there does not count this run as waiting.
      runs.erase(it);
      send({"exited", std::to_string(pid), std::to_string(status)});
    }
  }

  // The reconnect windows while no server holds the runs, the SIGKILLs after
  // a SIGHUP, and a class directory that has gone.
  void tick() {
    auto now = Clock::now();
    std::time_t wall = std::time(nullptr);
    for (auto& [pid, run] : runs) {
      if (run.hung_up) {
        if (now >= run.kill_at) {
          log("run of " + run.student + " did not end after SIGHUP: killed");
          ::kill(pid, SIGKILL);
          // Moved on, so a run still not reaped is killed again after another grace period, not in
          // every round.
          run.kill_at = now + grace;
        }
      } else if (server < 0 && run.idle_until != 0 && wall >= run.idle_until) {
        hang_up(run, "nobody came back within the reconnect window");
      }
    }
    if (now >= next_dir_check) {
      next_dir_check = now + kDirCheck;
      struct stat st {};
      // Looked up through dir_fd, so a directory that was only renamed still counts as there.
      if (::fstatat(dir_fd, kKeeperSocketName, &st, AT_SYMLINK_NOFOLLOW) != 0 && !ending_all)
        end_all("the class directory or its socket is gone");
    }
  }

  bool done() const {
    if (!runs.empty() || server >= 0) return false;
    return had_server || ending_all || Clock::now() - born > kFirstServerWait;
  }

  void loop() {
    while (!done()) {
      pollfd fds[3] = {{listener, POLLIN, 0}, {children, POLLIN, 0}, {server, POLLIN, 0}};
      // At most one second, so tick runs even when nothing arrives.
      int n = ::poll(fds, server >= 0 ? 3 : 2, 1000);
      if (n > 0) {
        if (fds[1].revents) reap();
        if (fds[0].revents & POLLIN) accept_server();
        // accept_server may just have replaced the server; revents then belongs to the old socket
        // and must not be used for the new one.
        if (server >= 0 && fds[2].fd == server && fds[2].revents) {
          for (;;) {
            KeeperMessage m;
            Received r = receive_message(server, m);
            if (r == Received::Nothing) break;
            if (r == Received::Closed) {
              drop_server();
              break;
            }
            if (m.fd >= 0) ::close(m.fd);
            from_server(m);
            if (server < 0) break;
          }
        }
      }
      tick();
    }
  }
};

}  // namespace

// The order of the setup matters: inherited descriptors are closed before new ones are opened, and
// the umask is set before bind creates the socket.
int keep_runs(const std::string& class_dir) {
  // Nothing of the server's stays open here (its listening socket would
  // keep its port from the next server): only standard error, the log.
  if (::close_range(3, ~0U, 0) != 0)
    for (int fd = 3; fd < 65536; ++fd) ::close(fd);
  ::umask(077);
  Keeper k;
  k.dir_fd = ::open(class_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (k.dir_fd < 0) {
    log("cannot open the class directory " + class_dir + ": " + std::strerror(errno));
    return 1;
  }
  k.listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = keeper_socket_path(k.dir_fd);
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  // bind fails when the name exists, so of two keepers started together only one goes on.
  if (k.listener < 0 || ::bind(k.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::fchmodat(k.dir_fd, kKeeperSocketName, 0600, 0) != 0 || ::listen(k.listener, 8) != 0) {
    log("cannot listen in the class directory: " + std::string(std::strerror(errno)));
    return 1;
  }
  // A session of its own, out of reach of the server's terminal and its
  // Ctrl-C; still the server's child while that server lives, so the
  // server's process tree shows every run.
  ::setsid();
  if (::chdir("/") != 0) return 1;
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
  }
  // Each run keeps a terminal open here, so the soft limit is raised to the hard one.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  // A signalfd reports only blocked signals; unblocked, SIGTERM would end the keeper at once and
  // leave its runs without their SIGHUP and grace.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGCHLD);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  ::sigprocmask(SIG_BLOCK, &mask, nullptr);
  k.children = ::signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
  log("started for " + class_dir);
  k.loop();
  ::unlinkat(k.dir_fd, kKeeperSocketName, 0);
  log("no run is left and no server holds the class: ended");
  return 0;
}

}  // namespace classroom
