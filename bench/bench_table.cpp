// The program measured from outside on an 80 x 25 pseudo-terminal against
// baselines measured in the same run, printed as one table. Runs of the
// program and of its baselines are interleaved and their medians compared;
// every figure is a ratio with its goal, PASS or OVER.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "datapath/required_files.hpp"
#include "fewest_bytes.hpp"
#include "pty_child.hpp"

namespace fs = std::filesystem;
using bench::PtyChild;

namespace {

struct Paths {
  std::string program = CORVELLE_PROGRAM;
  std::string title_write = PEER_TITLE_WRITE;
  std::string title_curses = PEER_TITLE_CURSES;
  std::string raw_echo = PEER_RAW_ECHO;
  std::string readdir_walk = PEER_READDIR_WALK;
  std::string open_close = PEER_OPEN_CLOSE;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int env_count(const char* name, int fallback) {
  const char* v = std::getenv(name);
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// One line of the table.
struct Row {
  std::string figure;
  std::string value;     // the program's figure, with its unit
  std::string baseline;  // the baseline's, with what it is
  double ratio;          // value / baseline
  double goal;           // the ratio allowed
  bool below = false;    // the goal is strictly below (else at most)
  std::string runs;
};

std::vector<Row> rows;

std::string fixed(double v, int places, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f %s", places, v, unit);
  return buf;
}

void add(Row r) { rows.push_back(std::move(r)); }

bool pass(const Row& r) { return r.below ? r.ratio < r.goal : r.ratio <= r.goal + 1e-9; }

void print_table() {
  std::printf("\n%-52s %-12s %-34s %7s %8s %6s  %s\n", "Figure", "Program", "Baseline (same run)", "Ratio",
              "Goal", "Result", "Runs");
  std::printf("%s\n", std::string(140, '-').c_str());
  for (const auto& r : rows) {
    char goal[32];
    std::snprintf(goal, sizeof goal, "%s%.2fx", r.below ? "< " : "<= ", r.goal);
    std::printf("%-52s %-12s %-34s %6.2fx %8s %6s  %s\n", r.figure.c_str(), r.value.c_str(),
                r.baseline.c_str(), r.ratio, goal, pass(r) ? "PASS" : "OVER", r.runs.c_str());
  }
}

void touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// The size of what a program writes up to its first key wait.
std::size_t first_page_size(const std::string& program, const std::string& dir) {
  PtyChild c({program}, dir);
  c.read_until_quiet(300);
  return c.output().size();
}

struct TitleRun {
  double ms = 0;
  long rss_kib = 0;
};

TitleRun title_run(const std::string& program, const std::string& dir, std::size_t size) {
  PtyChild c({program}, dir);
  TitleRun r;
  if (!c.read_until(size, 3000)) return r;
  r.ms = bench::ms_between(c.started(), c.last_byte());
  r.rss_kib = c.peak_rss_kib();
  return r;
}

// Alternating a letter and Backspace; bytes and time to the first byte of
// each echo.
struct EchoFigures {
  std::vector<double> latency_us;
  std::size_t bytes = 0, keys = 0;
};

// One key (a letter, or Backspace when odd) and its echo.
void echo_key(PtyChild& c, int k, EchoFigures& f) {
  std::size_t before = c.output().size();
  auto sent = bench::Clock::now();
  c.send(k % 2 ? "\x7f" : "a");
  if (!c.read_until(before + 1, 1000)) return;
  f.latency_us.push_back(bench::ms_between(sent, c.last_byte()) * 1000);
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

}  // namespace

int main() {
  Paths paths;
  const int title_runs = env_count("BENCH_TITLE_RUNS", 31);
  const int echo_runs = env_count("BENCH_ECHO_RUNS", 7);
  const int echo_keys_per_run = 40;
  const int probe_runs = env_count("BENCH_PROBE_RUNS", 15);
  const int extra_files = env_count("BENCH_EXTRA_FILES", 100000);

  fs::path root = fs::temp_directory_path() / ("corvelle-bench-" + std::to_string(getpid()));
  fs::path empty = root / "empty", small = root / "small", big = root / "big";
  for (const auto& d : {empty, small, big}) fs::create_directories(d);
  std::vector<std::string> names;
  for (auto n : corvelle::required_file_table()) names.emplace_back(n);
  for (const auto& n : names) {
    touch((small / n).string());
    touch((big / n).string());
  }
  std::printf("preparing %d extra files...\n", extra_files);
  std::fflush(stdout);
  for (int i = 0; i < extra_files; ++i) touch((big / ("other-file-" + std::to_string(i) + ".txt")).string());

  // --- the title page: bytes, start-up and memory against both peers ---
  std::size_t own_size = first_page_size(paths.program, empty.string());
  std::size_t write_size = first_page_size(paths.title_write, empty.string());
  std::size_t curses_size = first_page_size(paths.title_curses, empty.string());
  bench::Shown title_shown;
  {
    PtyChild c({paths.program}, empty.string());
    c.read_until(own_size, 3000);
    title_shown = c.shown();
  }
  std::size_t title_limit = bench::fewest_bytes(title_shown, nullptr);
  std::vector<double> own_ms, write_ms, curses_ms, own_rss, write_rss, curses_rss;
  std::printf("title page: %d interleaved runs of each...\n", title_runs);
  std::fflush(stdout);
  for (int i = 0; i < 3; ++i) {  // freshly built images into the page cache; not counted
    title_run(paths.program, empty.string(), own_size);
    title_run(paths.title_write, empty.string(), write_size);
    title_run(paths.title_curses, empty.string(), curses_size);
  }
  for (int i = 0; i < title_runs; ++i) {
    TitleRun a = title_run(paths.program, empty.string(), own_size);
    TitleRun b = title_run(paths.title_write, empty.string(), write_size);
    TitleRun c = title_run(paths.title_curses, empty.string(), curses_size);
    own_ms.push_back(a.ms);
    write_ms.push_back(b.ms);
    curses_ms.push_back(c.ms);
    own_rss.push_back(static_cast<double>(a.rss_kib));
    write_rss.push_back(static_cast<double>(b.rss_kib));
    curses_rss.push_back(static_cast<double>(c.rss_kib));
  }
  std::string title_runs_text = std::to_string(title_runs) + " interleaved";
  add({"Bytes for the title page, start-up to key wait", std::to_string(own_size) + " B",
       std::to_string(title_limit) + " B fewest that draw it", double(own_size) / double(title_limit), 1.05,
       false, "1 (deterministic)"});
  add({"Bytes for the title page against curses", std::to_string(own_size) + " B",
       std::to_string(curses_size) + " B curses peer", double(own_size) / double(curses_size), 1.0, true,
       "1 (deterministic)"});
  add({"Start-up to the last title byte (median)", fixed(median(own_ms), 3, "ms"),
       fixed(median(write_ms), 3, "ms") + " minimal C, one write", median(own_ms) / median(write_ms), 1.3,
       false, title_runs_text});
  add({"Peak resident memory at the title page (median)", fixed(median(own_rss) / 1024, 2, "MiB"),
       fixed(median(curses_rss) / 1024, 2, "MiB") + " curses (C " +
           fixed(median(write_rss) / 1024, 2, "MiB") + ")",
       median(own_rss) / median(curses_rss), 0.5, false, title_runs_text});

  // --- keys at the data path field against a raw echo ---
  EchoFigures own_echo, raw_echo;
  for (int i = 0; i < echo_runs; ++i) {
    // Both wait at once; their keys alternate, so each pair meets the
    // machine in the same state.
    PtyChild own({paths.program}, small.string());
    PtyChild raw({paths.raw_echo}, small.string());
    own.read_until(own_size, 3000);
    own.send("\r");
    own.read_until_quiet(100);
    for (int k = 0; k < echo_keys_per_run; ++k) {
      echo_key(own, k, own_echo);
      echo_key(raw, k, raw_echo);
    }
  }
  std::string echo_runs_text =
      std::to_string(echo_runs) + " x " + std::to_string(echo_keys_per_run) + " keys";
  double own_per_key = own_echo.keys ? double(own_echo.bytes) / double(own_echo.keys) : 0;
  double raw_per_key = raw_echo.keys ? double(raw_echo.bytes) / double(raw_echo.keys) : 1;
  add({"Bytes per echoed key, letter and Backspace (mean)", fixed(own_per_key, 2, "B"),
       fixed(raw_per_key, 2, "B") + " raw echo", own_per_key / raw_per_key, 3.0, false, echo_runs_text});
  add({"Key to echo at the data path field (median)", fixed(median(own_echo.latency_us), 1, "us"),
       fixed(median(raw_echo.latency_us), 1, "us") + " raw echo",
       median(own_echo.latency_us) / median(raw_echo.latency_us), 1.3, false, echo_runs_text});

  // --- the probe: ENTER at the data path to the endorsement page ---
  std::vector<double> small_ms, big_ms, walk_ms, open_close_ms;
  std::size_t path_page_bytes = 0, path_page_limit = 0, end_page_bytes = 0, end_page_limit = 0;
  long most_writes = 0;
  std::vector<std::string> open_close_argv = {paths.open_close, big.string() + "/"};
  open_close_argv.insert(open_close_argv.end(), names.begin(), names.end());
  std::printf("probe: %d interleaved runs over %d extra files...\n", probe_runs, extra_files);
  std::fflush(stdout);
  // Each round runs the small directory three times around the big one (a
  // run of a millisecond is easily caught by another process's time slice)
  // and each baseline three times.
  std::vector<double> small_round_ms;
  for (int i = 0; i <= probe_runs; ++i) {  // the first round warms the caches and is not counted
    std::vector<double> round_small;
    for (const auto& dir : {small, big, small, small}) {
      PtyChild c({paths.program}, dir.string());
      c.read_until(own_size, 3000);
      long w0 = c.write_calls();
      bench::Shown title = c.shown();
      std::size_t at = c.output().size();
      c.send("\r");
      c.read_until_quiet(100);
      bench::Shown field = c.shown();
      long w1 = c.write_calls();
      std::size_t field_bytes = c.output().size() - at;
      at = c.output().size();
      auto sent = bench::Clock::now();
      c.send("\r");
      c.read_until_quiet(dir == big ? 400 : 150, 10000);
      double ms = bench::ms_between(sent, c.last_byte());
      long w2 = c.write_calls();
      if (i == 0) {
        // The field's own line end flushes once before the probe; then the page.
        most_writes = std::max({w0, w1 - w0, w2 - w1 - 1});
        path_page_bytes = field_bytes;
        path_page_limit = bench::fewest_bytes(field, &title);
        end_page_bytes = c.output().size() - at;
        end_page_limit = bench::fewest_bytes(c.shown(), &field);
        continue;
      }
      (dir == small ? round_small : big_ms).push_back(ms);
    }
    std::vector<double> round_walk;
    for (int k = 0; k < 3; ++k)
      round_walk.push_back(double(run_peer_number({paths.readdir_walk, big.string()})) / 1e6);
    for (int k = 0; k < 3; ++k) {
      long oc = run_peer_number(open_close_argv);
      if (i > 0) open_close_ms.push_back(double(oc) / 1e6);
    }
    if (i > 0) {
      walk_ms.push_back(median(round_walk));
      small_round_ms.push_back(median(round_small));
      small_ms.insert(small_ms.end(), round_small.begin(), round_small.end());
    }
  }
  add({"Bytes for the data path page", std::to_string(path_page_bytes) + " B",
       std::to_string(path_page_limit) + " B fewest from the title",
       double(path_page_bytes) / double(path_page_limit), 1.05, false, "1 (deterministic)"});
  add({"Bytes for the endorsement page (from ENTER)", std::to_string(end_page_bytes) + " B",
       std::to_string(end_page_limit) + " B fewest from the field",
       double(end_page_bytes) / double(end_page_limit), 1.05, false, "1 (deterministic)"});
  // Each round's big run less its small runs: what the extra files add; its
  // ratio to the same round's walks, so that the machine's drift between
  // rounds falls out of the figure.
  std::vector<double> added_ms, added_ratio;
  for (std::size_t k = 0; k < big_ms.size() && k < small_round_ms.size() && k < walk_ms.size(); ++k) {
    added_ms.push_back(big_ms[k] - small_round_ms[k]);
    added_ratio.push_back(added_ms.back() / walk_ms[k]);
  }
  // Shown: the round of the median ratio, its own time beside its walks'.
  std::size_t mid = 0;
  if (!added_ratio.empty()) {
    std::vector<std::size_t> order(added_ratio.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return added_ratio[a] < added_ratio[b]; });
    mid = order[order.size() / 2];
  }
  std::string probe_runs_text = std::to_string(probe_runs) + " rounds (the median round's)";
  add({"What " + std::to_string(extra_files) + " extra files add, ENTER to endorsement",
       fixed(added_ms.empty() ? 0 : added_ms[mid], 2, "ms"),
       fixed(walk_ms.empty() ? 0 : walk_ms[mid], 2, "ms") + " one readdir walk",
       added_ratio.empty() ? 0 : added_ratio[mid], 1.3, false, probe_runs_text});
  // Per data file the program looks the name up as written, opens it, checks
  // it is a plain file, takes its sharing lock and closes it, flushing the
  // screen around each: five calls and two flushes where the loop makes two.
  double least = median(open_close_ms) + median(raw_echo.latency_us) / 1000;
  add({"ENTER to endorsement page, the 51 files alone", fixed(median(small_ms), 3, "ms"),
       fixed(least, 3, "ms") + " 51 open+close, echo", median(small_ms) / least, 5.0, false,
       std::to_string(3 * probe_runs) + " interleaved"});

  // --- writes per page, CPU while waiting ---
  add({"Writes per page (most of title, field, endorsement)", std::to_string(most_writes), "1 write",
       double(most_writes), 1.0, false, "1"});
  {
    PtyChild own({paths.program}, empty.string());
    PtyChild peer({paths.title_write}, empty.string());
    own.read_until(own_size, 3000);
    peer.read_until(write_size, 3000);
    long a0 = own.cpu_ticks(), b0 = peer.cpu_ticks();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    long a = own.cpu_ticks() - a0, b = peer.cpu_ticks() - b0;
    long hz = sysconf(_SC_CLK_TCK);
    double pct = 100.0 * double(a) / double(hz * 5);
    add({"CPU while waiting at a key, over 5 s", fixed(pct, 2, "%"),
         fixed(100.0 * double(b) / double(hz * 5), 2, "%") + " minimal C", double(a), 0.0, false,
         "1 x 5 s (ratio: ticks)"});
  }

  print_table();
  fs::remove_all(root);
  for (const auto& r : rows)
    if (!pass(r)) return 1;
  return 0;
}
