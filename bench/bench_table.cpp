// The program measured from outside on an 80 x 25 pseudo-terminal against
// baselines measured in the same run, printed as one table. Runs of the
// program and of its baselines are interleaved and their medians compared;
// every figure is a ratio with its goal. Every timed figure waits for its
// page's marker: a page that does not come, or a time below zero, fails.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "datapath/required_files.hpp"
#include "fewest_bytes.hpp"
#include "page_markers.hpp"
#include "pty_child.hpp"
#include "table.hpp"

namespace fs = std::filesystem;
using bench::Figure;
using bench::fixed;
using bench::PtyChild;

namespace {

// The terminal type every run is started with (PtyChild's).
constexpr const char* kTerm = "xterm-256color";
constexpr int kPageWaitMs = 60000;  // however loaded the machine, a page that comes comes by then

struct Paths {
  std::string program = CORVELLE_PROGRAM;
  std::string title_write = PEER_TITLE_WRITE;
  std::string title_curses = PEER_TITLE_CURSES;
  std::string raw_echo = PEER_RAW_ECHO;
  std::string readdir_walk = PEER_READDIR_WALK;
  std::string open_close = PEER_OPEN_CLOSE;
};

double median(std::vector<double> v) {
  if (v.empty()) return -1;  // no figure: fails as negative
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int env_count(const char* name, int fallback) {
  const char* v = std::getenv(name);
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

std::vector<int> env_counts(const char* name, std::vector<int> fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  std::vector<int> out;
  std::stringstream in(v);
  std::string item;
  while (std::getline(in, item, ','))
    if (std::atoi(item.c_str()) > 0) out.push_back(std::atoi(item.c_str()));
  return out.empty() ? fallback : out;
}

std::vector<Figure> figures;

void add(Figure f) { figures.push_back(std::move(f)); }

bool wait_page(PtyChild& c, const bench::PageMarker& m, int timeout_ms = kPageWaitMs) {
  for (const auto& [row, text] : m.rows)
    if (!c.read_until_row(row, text, timeout_ms)) return false;
  return true;
}

// Makes `count` files named other-file-N.txt in `dir`, by one descriptor of it.
void make_files(const fs::path& dir, const std::vector<std::string>& names, int extra) {
  fs::create_directories(dir);
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  auto touch = [&](const std::string& name) {
    int fd = ::openat(d, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  };
  for (const auto& n : names) touch(n);
  for (int i = 0; i < extra; ++i) touch("other-file-" + std::to_string(i) + ".txt");
  ::close(d);
}

// The size of what a program writes up to its first key wait.
std::size_t first_page_size(const std::string& program, const std::string& dir) {
  PtyChild c({program}, dir);
  wait_page(c, bench::kTitleMarker);
  c.read_until_quiet(300);
  return c.output().size();
}

struct TitleRun {
  double ms = -1;  // from the exec to the page's last byte; -1: the page did not come
  long rss_kib = 0;
};

TitleRun title_run(const std::string& program, const std::string& dir, std::size_t size) {
  PtyChild c({program}, dir);
  TitleRun r;
  if (!wait_page(c, bench::kTitleMarker, 10000) || !c.read_until(size, 10000)) return r;
  r.ms = bench::ms_between(c.started(), c.last_byte());
  r.rss_kib = c.peak_rss_kib();
  return r;
}

// Alternating a letter and Backspace; bytes and time to the echo.
struct EchoFigures {
  std::vector<double> latency_us;
  std::size_t bytes = 0, keys = 0, lost = 0;
};

// One key (a letter, or Backspace when odd) and its echo. The program's
// echo is the field's row changed on the screen; the raw echo's, its byte.
void echo_key(PtyChild& c, int k, EchoFigures& f, bool on_screen) {
  std::size_t before = c.output().size();
  std::string row = c.row_text(8);
  auto sent = bench::Clock::now();
  c.send(k % 2 ? "\x7f" : "a");
  bool came = false;
  bench::Clock::time_point at{};
  if (on_screen) {
    auto deadline = sent + std::chrono::milliseconds(2000);
    while (bench::Clock::now() < deadline && c.read_until(c.output().size() + 1, 2000))
      if (c.row_text(8) != row) {
        came = true;
        at = c.last_byte();
        break;
      }
  } else {
    came = c.read_until(before + 1, 2000);
    at = c.last_byte();
  }
  if (!came) {
    ++f.lost;
    return;
  }
  f.latency_us.push_back(bench::ms_between(sent, at) * 1000);
  c.read_until_quiet(3, 50);
  f.bytes += c.output().size() - before;
  ++f.keys;
}

long run_peer_number(const std::vector<std::string>& argv) {
  std::string cmd;
  for (const auto& a : argv) cmd += "'" + a + "' ";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  long long ns = -1;
  if (std::fscanf(p, "%lld", &ns) != 1) ns = -1;
  ::pclose(p);
  return static_cast<long>(ns);
}

// As many busy loops as processors, ended with the object.
struct BusyLoops {
  std::vector<pid_t> pids;
  explicit BusyLoops(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      pid_t p = ::fork();
      if (p == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (p > 0) pids.push_back(p);
    }
  }
  ~BusyLoops() {
    for (pid_t p : pids) ::kill(p, SIGKILL);
    for (pid_t p : pids) ::waitpid(p, nullptr, 0);
  }
};

struct EchoPair {
  EchoFigures own, raw;
  bool field_missing = false;
};

// Both wait at once; their keys alternate, so each pair meets the machine
// in the same state, and which of the two goes first turns with each run.
// A run's processes land where the scheduler puts them, which moves its
// median by a third either way: the figure needs many runs, not many keys.
EchoPair echo_runs(const Paths& paths, const fs::path& dir, int runs, int keys) {
  EchoPair e;
  for (int i = 0; i < runs; ++i) {
    PtyChild own({paths.program}, dir.string());
    PtyChild raw({paths.raw_echo}, dir.string());
    if (!wait_page(own, bench::kTitleMarker)) {
      e.field_missing = true;
      continue;
    }
    own.send("\r");
    if (!wait_page(own, bench::kDataPathMarker)) {
      e.field_missing = true;
      continue;
    }
    own.read_until_quiet(100);
    for (int k = 0; k < keys; ++k) {
      if (i % 2) echo_key(raw, k, e.raw, false);
      echo_key(own, k, e.own, true);
      if (i % 2 == 0) echo_key(raw, k, e.raw, false);
    }
  }
  return e;
}

void add_echo(const std::string& name, const EchoPair& e, double goal, const std::string& runs) {
  Figure f{name,
           fixed(median(e.own.latency_us), 1, "us"),
           fixed(median(e.raw.latency_us), 1, "us") + " raw echo",
           0,
           goal,
           false,
           runs};
  set_times(f, median(e.own.latency_us), median(e.raw.latency_us));
  if (e.field_missing) f.missing = "data path";
  if (e.own.lost || e.raw.lost)
    f.missing = "echo (" + std::to_string(e.own.lost + e.raw.lost) + " keys lost)";
  add(f);
}

}  // namespace

int main() {
  Paths paths;
  const int title_runs = env_count("BENCH_TITLE_RUNS", 201);
  const int echo_runs_n = env_count("BENCH_ECHO_RUNS", 61);
  const int echo_keys_per_run = 40;
  const int probe_runs = env_count("BENCH_PROBE_RUNS", 15);
  const std::vector<int> extra_files = env_counts("BENCH_EXTRA_FILES", {100000, 1000000});
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());

  fs::path root = fs::temp_directory_path() / ("corvelle-bench-" + std::to_string(getpid()));
  fs::path empty = root / "empty", small = root / "small";
  std::vector<std::string> names;
  for (auto n : corvelle::required_file_table()) names.emplace_back(n);
  fs::create_directories(empty);
  make_files(small, names, 0);
  std::vector<fs::path> bigs;
  for (int n : extra_files) {
    std::printf("preparing %d extra files...\n", n);
    std::fflush(stdout);
    bigs.push_back(root / ("big-" + std::to_string(n)));
    make_files(bigs.back(), names, n);
  }

  // --- the title page: bytes, start-up and memory against both peers ---
  std::size_t own_size = first_page_size(paths.program, empty.string());
  std::size_t write_size = first_page_size(paths.title_write, empty.string());
  std::size_t curses_size = first_page_size(paths.title_curses, empty.string());
  const bool rep = bench::terminal_has_rep(kTerm);
  bench::Shown title_shown;
  bool title_came = false;
  {
    PtyChild c({paths.program}, empty.string());
    title_came = wait_page(c, bench::kTitleMarker) && c.read_until(own_size, 3000);
    title_shown = c.shown();
  }
  std::size_t title_limit = bench::fewest_bytes(title_shown, nullptr, rep);
  std::vector<double> own_ms, write_ms, curses_ms, own_rss, write_rss, curses_rss;
  std::printf("title page: %d interleaved runs of each...\n", title_runs);
  std::fflush(stdout);
  for (int i = 0; i < 3; ++i) {  // freshly built images into the page cache; not counted
    title_run(paths.program, empty.string(), own_size);
    title_run(paths.title_write, empty.string(), write_size);
    title_run(paths.title_curses, empty.string(), curses_size);
  }
  int title_lost = 0;
  for (int i = 0; i < title_runs; ++i) {
    TitleRun a = title_run(paths.program, empty.string(), own_size);
    TitleRun b = title_run(paths.title_write, empty.string(), write_size);
    TitleRun c = title_run(paths.title_curses, empty.string(), curses_size);
    if (a.ms < 0 || b.ms < 0 || c.ms < 0) {
      ++title_lost;
      continue;
    }
    own_ms.push_back(a.ms);
    write_ms.push_back(b.ms);
    curses_ms.push_back(c.ms);
    own_rss.push_back(static_cast<double>(a.rss_kib));
    write_rss.push_back(static_cast<double>(b.rss_kib));
    curses_rss.push_back(static_cast<double>(c.rss_kib));
  }
  std::string title_runs_text = std::to_string(title_runs) + " interleaved";
  std::string no_title = title_lost ? "title (" + std::to_string(title_lost) + " runs)" : "";
  {
    Figure f{"Bytes for the title page, start-up to key wait",
             std::to_string(own_size) + " B",
             std::to_string(title_limit) + " B fewest, " + bench::fewest_rule(rep),
             double(own_size) / double(title_limit),
             1.05,
             false,
             "1 (deterministic)"};
    if (!title_came) f.missing = "title";
    add(f);
  }
  add({"Bytes for the title page against curses", std::to_string(own_size) + " B",
       std::to_string(curses_size) + " B curses peer", double(own_size) / double(curses_size), 1.0, true,
       "1 (deterministic)"});
  {
    Figure f{"Start-up, exec to the last title byte (median)",
             fixed(median(own_ms), 3, "ms"),
             fixed(median(write_ms), 3, "ms") + " minimal C, one write",
             0,
             1.3,
             false,
             title_runs_text};
    set_times(f, median(own_ms), median(write_ms));
    f.missing = no_title;
    add(f);
  }
  {
    Figure f{"Peak resident memory at the title page (median)",
             fixed(median(own_rss) / 1024, 2, "MiB"),
             fixed(median(curses_rss) / 1024, 2, "MiB") + " curses (C " +
                 fixed(median(write_rss) / 1024, 2, "MiB") + ")",
             median(own_rss) / median(curses_rss),
             0.5,
             false,
             title_runs_text};
    f.missing = no_title;
    add(f);
  }

  // --- keys at the data path field against a raw echo, idle and busy ---
  std::string echo_runs_text =
      std::to_string(echo_runs_n) + " x " + std::to_string(echo_keys_per_run) + " keys";
  EchoPair idle = echo_runs(paths, small, echo_runs_n, echo_keys_per_run);
  double own_per_key = idle.own.keys ? double(idle.own.bytes) / double(idle.own.keys) : 0;
  double raw_per_key = idle.raw.keys ? double(idle.raw.bytes) / double(idle.raw.keys) : 1;
  add({"Bytes per echoed key, letter and Backspace (mean)", fixed(own_per_key, 2, "B"),
       fixed(raw_per_key, 2, "B") + " raw echo", own_per_key / raw_per_key, 3.0, false, echo_runs_text});
  add_echo("Key to echo at the data path field (median)", idle, 1.3, echo_runs_text);
  {
    std::printf("keys with %u busy loops...\n", processors);
    std::fflush(stdout);
    BusyLoops busy(processors);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EchoPair loaded = echo_runs(paths, small, echo_runs_n, echo_keys_per_run);
    add_echo("Key to echo, " + std::to_string(processors) + " busy loops (median)", loaded, 1.3,
             echo_runs_text);
  }

  // --- the probe: ENTER at the data path to the endorsement page ---
  std::size_t path_page_bytes = 0, path_page_limit = 0, end_page_bytes = 0, end_page_limit = 0;
  long most_writes = 0;
  bool probe_pages = true;

  // One run: the title, ENTER, the field, ENTER, the endorsement page; -1
  // when a page does not come.
  struct ProbeRun {
    double ms = -1;
    long w0 = 0, w1 = 0, w2 = 0;
    std::size_t field_bytes = 0, end_bytes = 0;
    bench::Shown title, field, end;
  };
  auto probe_run = [&](const fs::path& dir) {
    ProbeRun r;
    PtyChild c({paths.program}, dir.string());
    if (!wait_page(c, bench::kTitleMarker) || !c.read_until(own_size, 3000)) return r;
    r.w0 = c.write_calls();
    r.title = c.shown();
    std::size_t at = c.output().size();
    c.send("\r");
    if (!wait_page(c, bench::kDataPathMarker)) return r;
    c.read_until_quiet(100);
    r.field = c.shown();
    r.w1 = c.write_calls();
    r.field_bytes = c.output().size() - at;
    at = c.output().size();
    auto sent = bench::Clock::now();
    c.send("\r");
    if (!wait_page(c, bench::kEndorsementMarker)) return r;
    c.read_until_quiet(30);  // the rest of the page after its marker
    r.ms = bench::ms_between(sent, c.last_byte());
    r.w2 = c.write_calls();
    r.end_bytes = c.output().size() - at;
    r.end = c.shown();
    return r;
  };

  for (std::size_t b = 0; b < bigs.size(); ++b) {
    const fs::path& big = bigs[b];
    std::printf("probe: %d interleaved rounds over %d extra files...\n", probe_runs, extra_files[b]);
    std::fflush(stdout);
    // Each round runs the small directory three times around the big one (a
    // run of a millisecond is easily caught by another process's time slice)
    // and the walk three times; the figure is each round's big run less its
    // small runs, against the same round's walks, so that the machine's
    // drift between rounds falls out.
    std::vector<double> added_ms, walk_round_ms, added_ratio;
    bool big_pages = true;
    for (int i = 0; i <= probe_runs; ++i) {  // the first round warms the caches and is not counted
      std::vector<double> round_small;
      double big_ms = -1;
      for (const auto& dir : {small, big, small, small}) {
        ProbeRun r = probe_run(dir);
        if (r.ms < 0) (dir == big ? big_pages : probe_pages) = false;
        if (i == 0 && b == 0 && dir == small && path_page_bytes == 0 && r.ms >= 0) {
          // The field's own line end flushes once before the probe; then the page.
          most_writes = std::max({r.w0, r.w1 - r.w0, r.w2 - r.w1 - 1});
          path_page_bytes = r.field_bytes;
          path_page_limit = bench::fewest_bytes(r.field, &r.title, rep);
          end_page_bytes = r.end_bytes;
          end_page_limit = bench::fewest_bytes(r.end, &r.field, rep);
        }
        if (i == 0) continue;
        if (dir == big)
          big_ms = r.ms;
        else
          round_small.push_back(r.ms);
      }
      std::vector<double> round_walk;
      for (int k = 0; k < 3; ++k)
        round_walk.push_back(double(run_peer_number({paths.readdir_walk, big.string()})) / 1e6);
      if (i == 0) continue;
      double walk = median(round_walk);
      added_ms.push_back(big_ms - median(round_small));
      walk_round_ms.push_back(walk);
      added_ratio.push_back(walk > 0 ? added_ms.back() / walk : NAN);
    }
    // Shown: the round of the median ratio, its own time beside its walks'.
    std::size_t mid = 0;
    std::vector<std::size_t> order(added_ratio.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](std::size_t x, std::size_t y) { return added_ratio[x] < added_ratio[y]; });
    if (!order.empty()) mid = order[order.size() / 2];
    Figure f{"What " + std::to_string(extra_files[b]) + " extra files add, ENTER to endorsement",
             fixed(added_ms.empty() ? -1 : added_ms[mid], 2, "ms"),
             fixed(walk_round_ms.empty() ? -1 : walk_round_ms[mid], 2, "ms") + " one readdir walk",
             0,
             1.3,
             false,
             std::to_string(probe_runs) + " rounds (the median round's)"};
    set_times(f, added_ms.empty() ? -1 : added_ms[mid], walk_round_ms.empty() ? -1 : walk_round_ms[mid]);
    for (double a : added_ms) f.negative = f.negative || a < 0;
    if (!big_pages || !probe_pages) f.missing = "endorsement";
    add(f);
  }
  {
    Figure f{"Bytes for the data path page",
             std::to_string(path_page_bytes) + " B",
             std::to_string(path_page_limit) + " B fewest from the title",
             double(path_page_bytes) / double(path_page_limit),
             1.05,
             false,
             "1 (deterministic)"};
    if (path_page_bytes == 0) f.missing = "data path";
    add(f);
    Figure g{"Bytes for the endorsement page (from ENTER)",
             std::to_string(end_page_bytes) + " B",
             std::to_string(end_page_limit) + " B fewest from the field",
             double(end_page_bytes) / double(end_page_limit),
             1.05,
             false,
             "1 (deterministic)"};
    if (end_page_bytes == 0) g.missing = "endorsement";
    add(g);
  }
  // --- the data files alone ---
  // Two directories that bring the same recovery box: one lacks the first
  // required file, so none is opened before the box; the other lacks the
  // last, so the 50 before it are opened and closed first. Everything else
  // (the probe, the failed open, the box and its bytes) is the same in
  // both, so the difference between their ENTER-to-box times is what those
  // 50 files cost; the baseline is a loop that opens and closes the same
  // 50 files and nothing else. Each round interleaves three runs of each
  // and the loop three times, and takes its own difference, so that the
  // machine's drift between rounds falls out.
  {
    fs::path no_first = root / "no-first", no_last = root / "no-last";
    std::vector<std::string> after_first(names.begin() + 1, names.end());
    std::vector<std::string> before_last(names.begin(), names.end() - 1);
    make_files(no_first, after_first, 0);
    make_files(no_last, before_last, 0);
    std::vector<std::string> loop_argv = {paths.open_close, no_last.string() + "/"};
    loop_argv.insert(loop_argv.end(), before_last.begin(), before_last.end());
    auto box_run = [&](const fs::path& dir) {
      PtyChild c({paths.program}, dir.string());
      if (!wait_page(c, bench::kTitleMarker)) return -1.0;
      c.send("\r");
      if (!wait_page(c, bench::kDataPathMarker)) return -1.0;
      c.read_until_quiet(100);
      auto sent = bench::Clock::now();
      c.send("\r");
      if (!wait_page(c, bench::kMissingFilesMarker)) return -1.0;
      c.read_until_quiet(30);  // the rest of the box after its marker
      return bench::ms_between(sent, c.last_byte());
    };
    std::printf("the data files: %d interleaved rounds...\n", probe_runs);
    std::fflush(stdout);
    std::vector<double> files_ms, loop_ms;
    bool boxes = true;
    for (int i = 0; i <= probe_runs; ++i) {  // the first round warms the caches and is not counted
      std::vector<double> none, fifty, loops;
      for (const auto* dir : {&no_first, &no_last, &no_last, &no_first, &no_first, &no_last}) {
        double ms = box_run(*dir);
        if (ms < 0) boxes = false;
        (dir == &no_first ? none : fifty).push_back(ms);
      }
      for (int k = 0; k < 3; ++k) loops.push_back(double(run_peer_number(loop_argv)) / 1e6);
      if (i == 0) continue;
      files_ms.push_back(median(fifty) - median(none));
      loop_ms.insert(loop_ms.end(), loops.begin(), loops.end());
    }
    Figure f{"The data files alone: 50 opened, ENTER to the box",
             fixed(median(files_ms), 3, "ms"),
             fixed(median(loop_ms), 3, "ms") + " open+close loop of the 50",
             0,
             2.0,
             false,
             std::to_string(probe_runs) + " rounds of 3 + 3 runs"};
    set_times(f, median(files_ms), median(loop_ms));
    if (!boxes) f.missing = "recovery box";
    add(f);
  }

  // --- writes per page, CPU while waiting ---
  add({"Writes per page (most of title, field, endorsement)", std::to_string(most_writes), "1 write",
       double(most_writes), 1.0, false, "1"});
  {
    PtyChild own({paths.program}, empty.string());
    PtyChild peer({paths.title_write}, empty.string());
    bool came = wait_page(own, bench::kTitleMarker) && own.read_until(own_size, 3000);
    peer.read_until(write_size, 3000);
    long a0 = own.cpu_ticks(), b0 = peer.cpu_ticks();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    long a = own.cpu_ticks() - a0, b = peer.cpu_ticks() - b0;
    long hz = sysconf(_SC_CLK_TCK);
    double pct = 100.0 * double(a) / double(hz * 5);
    Figure f{"CPU while waiting at a key, over 5 s",
             fixed(pct, 2, "%"),
             fixed(100.0 * double(b) / double(hz * 5), 2, "%") + " minimal C",
             double(a),
             0.0,
             false,
             "1 x 5 s (ratio: ticks)"};
    if (!came) f.missing = "title";
    add(f);
  }

  bench::print_table(stdout, figures);
  fs::remove_all(root);
  return bench::all_pass(figures) ? 0 : 1;
}
