// The classroom against two web terminals a teacher could pick instead
// (bench/peers/: terminado, and node-pty with ws), all serving the same
// program on an 80 x 25 pty over a WebSocket on loopback, in one run: a
// key's echo, the title page's bytes on the wire, the memory each further
// session costs, and many sessions brought at once to the endorsement page.
// Each figure is the classroom's against the better peer's, with its goal.
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "classroom_harness.hpp"
#include "classdir/class_dir.hpp"
#include "peer_server.hpp"
#include "process_tree.hpp"
#include "table.hpp"
#include "web_terminal.hpp"

namespace fs = std::filesystem;
using namespace classroom::bench;
using ::bench::Figure;
using ::bench::fixed;

namespace {

constexpr int kEchoKeys = 400;
constexpr int kFew = 10, kMany = 100;
// The largest crowd; BENCH_WEB_CROWD makes it smaller for a quick look.
const int kCrowd =
    std::getenv("BENCH_WEB_CROWD") ? std::max(kMany, std::atoi(std::getenv("BENCH_WEB_CROWD"))) : 1000;
constexpr int kWalkRounds = 3;  // of the 100 sessions' walk
constexpr int kPageWaitMs = 30000;
constexpr int kCrowdWaitMs = 300000;

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  std::size_t k = static_cast<std::size_t>(std::ceil(p * double(v.size()))) - 1;
  return v[std::min(k, v.size() - 1)];
}

// Each student connects from a loopback address of its own, as a class
// comes from machines of its own: the classroom's cap on connections from
// one address is a teacher's setting, left as it is for the bench.
std::uint32_t student_address(int i) { return 0x7F010001u + static_cast<std::uint32_t>(i); }  // 127.1.0.1 on

// Terminals on one poll set.
class Crowd {
 public:
  Crowd() : ep_(::epoll_create1(EPOLL_CLOEXEC)) {}
  ~Crowd() { ::close(ep_); }

  WebTerminal& add(std::unique_ptr<WebTerminal> t) {
    epoll_event e{};
    e.events = EPOLLIN | EPOLLOUT;
    e.data.ptr = t.get();
    ::epoll_ctl(ep_, EPOLL_CTL_ADD, t->fd(), &e);
    all_.push_back(std::move(t));
    return *all_.back();
  }

  // Serves every terminal until `done` holds or the time is up; true if it holds.
  bool run_until(const std::function<bool()>& done, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    epoll_event ev[256];
    while (!done()) {
      int left =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return false;
      int n = ::epoll_wait(ep_, ev, 256, std::min(left, 100));
      for (int i = 0; i < n; ++i) {
        auto* t = static_cast<WebTerminal*>(ev[i].data.ptr);
        bool was_connecting = t->wants_write();
        t->on_ready();
        if (t->failed()) {
          ::epoll_ctl(ep_, EPOLL_CTL_DEL, t->fd(), nullptr);
        } else if (was_connecting && !t->wants_write()) {
          epoll_event e{};
          e.events = EPOLLIN;
          e.data.ptr = t;
          ::epoll_ctl(ep_, EPOLL_CTL_MOD, t->fd(), &e);
        }
      }
    }
    return true;
  }

  // Serves until nothing has changed any screen for quiet_ms.
  void run_quiet(int quiet_ms, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    auto last = [&] {
      Clock::time_point t{};
      for (auto& x : all_) t = std::max(t, x->changed());
      return t;
    };
    while (Clock::now() < end) {
      run_until([] { return false; }, quiet_ms / 2 + 1);
      if (Clock::now() - last() > std::chrono::milliseconds(quiet_ms)) return;
    }
  }

  int count(Page p) const {
    int n = 0;
    for (auto& t : all_) n += t->at(p) ? 1 : 0;
    return n;
  }
  int failed() const {
    int n = 0;
    for (auto& t : all_) n += t->failed() ? 1 : 0;
    return n;
  }
  std::size_t size() const { return all_.size(); }
  std::vector<std::unique_ptr<WebTerminal>>& all() { return all_; }

 private:
  int ep_;
  std::vector<std::unique_ptr<WebTerminal>> all_;
};

// The class, its students' data directories and the programs.
struct Setting {
  std::unique_ptr<classroom::testing::TestClass> cls;
  std::vector<std::string> names, dirs;
  std::string program = classroom::testing::build_dir() + "/corvelle";
  std::string peers_dir = BENCH_PEERS_DIR;
};

// One of the three servers, started afresh.
struct Contender {
  std::string name;
  Flavour flavour;
  std::string path;
  std::unique_ptr<classroom::testing::Server> classroom;
  PeerServer peer;
  std::vector<std::string> cookies;

  unsigned short port() const { return classroom ? classroom->port() : peer.port; }
  pid_t pid() const { return classroom ? classroom->pid() : peer.pid; }
  Served served() const { return {name.c_str(), port(), path, flavour}; }
  std::string cookie(int i) const { return cookies.empty() ? "" : cookies[static_cast<std::size_t>(i)]; }
};

enum class Kind { Classroom, Terminado, NodePty };
const char* kind_name(Kind k) {
  return k == Kind::Classroom ? "classroom" : k == Kind::Terminado ? "terminado" : "node-pty+ws";
}

// The classroom as a teacher starts it (its own limits, the sandbox on) with
// `students` signed in.
std::unique_ptr<Contender> start(Kind kind, Setting& s, int students) {
  auto c = std::make_unique<Contender>();
  c->name = kind_name(kind);
  if (kind == Kind::Classroom) {
    c->flavour = Flavour::Binary;
    c->path = "/ws";
    c->classroom = std::make_unique<classroom::testing::Server>(*s.cls);
    c->cookies.assign(static_cast<std::size_t>(students), "");
    // The server hashes on a pool of its own: a few sign-ins at once.
    std::atomic<int> next{0};
    std::vector<std::thread> signers;
    for (int k = 0; k < 4; ++k)
      signers.emplace_back([&] {
        for (int i; (i = next++) < students;)
          c->cookies[static_cast<std::size_t>(i)] = classroom::testing::sign_in(
              *c->classroom, s.names[static_cast<std::size_t>(i)], "password-" + std::to_string(i));
      });
    for (auto& t : signers) t.join();
  } else if (kind == Kind::Terminado) {
    c->flavour = Flavour::TerminadoJson;
    c->path = "/websocket";
    c->peer =
        start_peer("/usr/bin/python3", s.peers_dir + "/terminado_server.py", s.program, s.cls->dir.string());
  } else {
    c->flavour = Flavour::Binary;
    c->path = "/";
    c->peer = start_peer("node", s.peers_dir + "/pty_ws_server.js", s.program, s.cls->dir.string());
  }
  return c;
}

void stop(std::unique_ptr<Contender>& c) {
  if (!c) return;
  if (c->classroom) {
    std::vector<pid_t> below = descendants(c->classroom->pid());
    c->classroom.reset();
    for (pid_t p : below) ::kill(p, SIGKILL);
  } else {
    end_tree(c->peer.pid);
  }
  c.reset();
}

const std::vector<Kind> kKinds = {Kind::Classroom, Kind::Terminado, Kind::NodePty};

// What each contender measured, in kKinds' order.
struct PerKind {
  std::vector<double> echo_us[3];
  int echo_lost[3] = {0, 0, 0};
  std::size_t title_bytes[3] = {0, 0, 0};
  double kib_per_session[3] = {-1, -1, -1};
  bool pages[3] = {true, true, true};
  std::vector<double> walk_ms[3];  // 100 sessions, each round
  int walk_served[3] = {0, 0, 0};
  double crowd_ms[3] = {-1, -1, -1};
  int crowd_served[3] = {0, 0, 0};
};

// Keys, bytes and memory: the three servers at once, keys alternating.
void keys_and_memory(Setting& s, PerKind& m) {
  std::unique_ptr<Contender> c[3];
  for (int k = 0; k < 3; ++k) c[k] = start(kKinds[k], s, kMany);
  Crowd crowd;
  WebTerminal* first[3];
  for (int k = 0; k < 3; ++k) {
    first[k] = &crowd.add(
        std::make_unique<WebTerminal>(c[k]->served(), c[k]->cookie(0), s.dirs[0], student_address(0), false));
    if (!crowd.run_until([&] { return first[k]->at(Page::Title); }, kPageWaitMs)) m.pages[k] = false;
  }
  crowd.run_quiet(300, 5000);
  for (int k = 0; k < 3; ++k) {
    m.title_bytes[k] = first[k]->wire_bytes();
    first[k]->type("\r");
    if (!crowd.run_until([&] { return first[k]->at(Page::DataPath); }, kPageWaitMs)) m.pages[k] = false;
  }
  crowd.run_quiet(200, 5000);
  std::printf("web terminals: %d keys to each, alternating...\n", kEchoKeys);
  std::fflush(stdout);
  // Each key goes to the three in turn, the first of the turn rotating, so
  // that none always follows the same one.
  for (int key = 0; key < kEchoKeys; ++key)
    for (int turn = 0; turn < 3; ++turn) {
      const int k = (key + turn) % 3;
      if (!first[k]->at(Page::DataPath)) continue;
      std::string row = first[k]->screen().row_text(8);
      auto sent = Clock::now();
      first[k]->type(key % 2 ? "\x7f" : "a");
      if (crowd.run_until([&] { return first[k]->screen().row_text(8) != row; }, 2000))
        m.echo_us[k].push_back(std::chrono::duration<double, std::micro>(first[k]->changed() - sent).count());
      else
        ++m.echo_lost[k];
    }
  // Memory: 10 live sessions, then 100.
  std::printf("web terminals: memory at %d and at %d live sessions...\n", kFew, kMany);
  std::fflush(stdout);
  long at_few[3];
  std::vector<WebTerminal*> mine[3];
  for (int target : {kFew, kMany}) {
    for (int k = 0; k < 3; ++k) {
      while (static_cast<int>(mine[k].size()) + 1 < target) {
        int i = static_cast<int>(mine[k].size()) + 1;
        mine[k].push_back(&crowd.add(std::make_unique<WebTerminal>(c[k]->served(), c[k]->cookie(i),
                                                                   s.dirs[static_cast<std::size_t>(i)],
                                                                   student_address(i), false)));
      }
      bool all_title = crowd.run_until(
          [&] {
            for (auto* t : mine[k])
              if (!t->at(Page::Title)) return false;
            return true;
          },
          kPageWaitMs);
      if (!all_title) m.pages[k] = false;
    }
    crowd.run_quiet(1000, 10000);
    for (int k = 0; k < 3; ++k) {
      long kib = tree_pss_kib(c[k]->pid());
      if (target == kFew)
        at_few[k] = kib;
      else
        m.kib_per_session[k] = double(kib - at_few[k]) / double(kMany - kFew);
    }
  }
  for (auto& x : c) stop(x);
}

// n sessions at once, each walking to the endorsement page as its pages
// come; the time from the first connection to the last arrival.
void walk(Setting& s, Kind kind, int n, int timeout_ms, double& ms, int& served) {
  std::unique_ptr<Contender> c = start(kind, s, n);
  Crowd crowd;
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i)
    crowd.add(std::make_unique<WebTerminal>(c->served(), c->cookie(i), s.dirs[static_cast<std::size_t>(i)],
                                            student_address(i), true));
  crowd.run_until([&] { return crowd.count(Page::Endorsement) + crowd.failed() >= n; }, timeout_ms);
  served = crowd.count(Page::Endorsement);
  Clock::time_point last = t0;
  for (auto& t : crowd.all())
    if (t->at(Page::Endorsement)) last = std::max(last, t->reached());
  ms = served == n ? std::chrono::duration<double, std::milli>(last - t0).count() : -1;
  stop(c);
}

// The classroom's figure against the better of the peers': `value[k]` per
// contender, smaller is better.
Figure against_peers(const std::string& name, const double value[3], const std::string& unit, int places,
                     double goal, const std::string& runs) {
  int best = value[1] >= 0 && (value[2] < 0 || value[1] <= value[2]) ? 1 : 2;
  Figure f(name, fixed(value[0], places, unit.c_str()),
           fixed(value[best], places, unit.c_str()) + " " + kind_name(kKinds[best]) + " (" +
               kind_name(kKinds[3 - best]) + " " + fixed(value[3 - best], places, unit.c_str()) + ")",
           0, goal, false, runs);
  set_times(f, value[0], value[best]);
  return f;
}

}  // namespace

int main() {
  // A thousand WebSockets here, and as many ptys in each peer (which
  // inherit this limit): the soft descriptor limit raised to the hard one.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  Setting s;
  std::printf("web terminals: making a class of %d students...\n", kCrowd);
  std::fflush(stdout);
  std::vector<std::pair<std::string, std::string>> students;
  for (int i = 0; i < kCrowd; ++i) {
    s.names.push_back("s" + std::to_string(i));
    students.push_back({s.names.back(), "password-" + std::to_string(i)});
  }
  s.cls = std::make_unique<classroom::testing::TestClass>(students);
  // Every student's data directory made now, as the classroom makes it at a
  // first run: the peers serve the same directories, and no contender pays
  // for the copy.
  const classroom::ClassDir class_dir{fs::canonical(s.cls->dir)};
  for (const auto& n : s.names) s.dirs.push_back(classroom::ensure_student_dir(class_dir, n).string());

  PerKind m;
  keys_and_memory(s, m);
  for (int round = 0; round < kWalkRounds; ++round)
    for (int k = 0; k < 3; ++k) {
      std::printf("web terminals: %d sessions to the endorsement page, %s, round %d...\n", kMany,
                  kind_name(kKinds[k]), round + 1);
      std::fflush(stdout);
      double ms;
      int served;
      walk(s, kKinds[k], kMany, kCrowdWaitMs, ms, served);
      m.walk_ms[k].push_back(ms);
      if (served < kMany) m.pages[k] = false;
      m.walk_served[k] = std::min(round == 0 ? kMany : m.walk_served[k], served);
    }
  for (int k = 0; k < 3; ++k) {
    std::printf("web terminals: %d sessions to the endorsement page, %s...\n", kCrowd, kind_name(kKinds[k]));
    std::fflush(stdout);
    walk(s, kKinds[k], kCrowd, kCrowdWaitMs, m.crowd_ms[k], m.crowd_served[k]);
  }

  std::vector<Figure> figures;
  const std::string sandbox = "sandbox on";
  {
    double med[3], p99[3];
    for (int k = 0; k < 3; ++k) {
      med[k] = median(m.echo_us[k]);
      p99[k] = percentile(m.echo_us[k], 0.99);
    }
    std::string runs = std::to_string(kEchoKeys) + " keys each, alternating";
    Figure a = against_peers("Web: key to echo at the field (median)", med, "us", 0, 0.7, runs);
    Figure b = against_peers("Web: key to echo at the field (p99)", p99, "us", 0, 0.7, runs);
    for (Figure* f : {&a, &b}) {
      if (!m.pages[0] || m.echo_lost[0]) f->missing = "data path or an echo";
      figures.push_back(*f);
    }
  }
  {
    double bytes[3];
    for (int k = 0; k < 3; ++k) bytes[k] = double(m.title_bytes[k]);
    Figure f = against_peers("Web: title page, bytes on the wire", bytes, "B", 0, 1.05, "1 (deterministic)");
    if (m.title_bytes[0] == 0) f.missing = "title";
    figures.push_back(f);
  }
  {
    Figure f = against_peers(
        "Web: memory per session added, " + std::to_string(kFew) + " to " + std::to_string(kMany) + " live",
        m.kib_per_session, "KiB", 0, 1.0, "1 (proportional set sizes), " + sandbox);
    if (!m.pages[0]) f.missing = "title";
    figures.push_back(f);
  }
  {
    double walk[3];
    for (int k = 0; k < 3; ++k) walk[k] = m.walk_served[k] == kMany ? median(m.walk_ms[k]) : -1;
    Figure f = against_peers("Web: " + std::to_string(kMany) + " sessions to the endorsement page", walk,
                             "ms", 0, 0.5, std::to_string(kWalkRounds) + " rounds each (median)");
    if (m.walk_served[0] < kMany) {
      f.missing = "endorsement";
      f.runs += ", " + std::to_string(kMany - m.walk_served[0]) + " sessions short";
    }
    figures.push_back(f);
  }
  {
    Figure f = against_peers("Web: " + std::to_string(kCrowd) + " sessions to the endorsement page",
                             m.crowd_ms, "ms", 0, 0.5, "1 each");
    if (m.crowd_served[0] < kCrowd) {
      f.missing = "endorsement";
      f.runs += ", " + std::to_string(kCrowd - m.crowd_served[0]) + " sessions short";
    }
    figures.push_back(f);
    Figure g("Web: " + std::to_string(kCrowd) + " sessions all served",
             std::to_string(m.crowd_served[0]) + " of " + std::to_string(kCrowd),
             "terminado " + std::to_string(m.crowd_served[1]) + ", node-pty+ws " +
                 std::to_string(m.crowd_served[2]),
             double(kCrowd - m.crowd_served[0]), 0.0, false, "1 (ratio: sessions not served)");
    figures.push_back(g);
  }
  ::bench::print_table(stdout, figures);
  return ::bench::all_pass(figures) ? 0 : 1;
}
