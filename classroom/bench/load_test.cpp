// The classroom under load, on loopback: 100 students signed in at once, each
// run driven through its WebSocket to the endorsement page. Every run must
// arrive; the memory a run costs (the server's share and the run's own
// processes, as proportional set sizes) is printed for one run alone, the
// baseline, and for each of 100 at once. Bounded: every wait has a limit and
// the test stops by itself.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "classroom_harness.hpp"
#include "process_tree.hpp"

namespace {

using namespace classroom::testing;
using classroom::VtScreen;
using classroom::bench::descendants;
using classroom::bench::pss_kib;

constexpr int kRuns = 100;
constexpr int kWaitMs = 120000;

struct Memory {
  long server_kib = 0;
  long runs_kib = 0;
};

Memory measure(int server_pid) {
  Memory m;
  m.server_kib = pss_kib(server_pid);
  for (int p : descendants(server_pid)) m.runs_kib += pss_kib(p);
  return m;
}

bool endorsement(const VtScreen& s) {
  return s.row_text(5).find("E N D O R S E M E N T") != std::string::npos;
}
bool title(const VtScreen& s) {
  return s.row_text(23).find("Press [ENTER] to continue") != std::string::npos;
}
bool data_path(const VtScreen& s) { return s.row_text(8).find("Data path:") != std::string::npos; }

// Drives every terminal through the same steps at once; the number that arrived.
int drive(std::vector<std::unique_ptr<Terminal>>& terminals, const std::vector<std::string>& dirs) {
  auto all = [&](bool (*page)(const VtScreen&)) {
    int n = 0;
    for (auto& t : terminals)
      if (t && t->wait_until([&](const VtScreen& s, auto&) { return page(s); }, kWaitMs)) ++n;
    return n;
  };
  if (all(title) != static_cast<int>(terminals.size())) return 0;
  for (auto& t : terminals) t->type("\r");
  if (all(data_path) != static_cast<int>(terminals.size())) return 0;
  for (std::size_t i = 0; i < terminals.size(); ++i) terminals[i]->type(dirs[i] + "/\r");
  return all(endorsement);
}

}  // namespace

int main() {
  std::vector<std::pair<std::string, std::string>> students;
  for (int i = 0; i < kRuns; ++i)
    students.push_back({"s" + std::to_string(i), "password-" + std::to_string(i)});
  std::printf("classroom load: making a class of %d students...\n", kRuns);
  std::fflush(stdout);
  TestClass cls(students);
  // The whole class from one address, as behind a school's router.
  Server server(cls, {"--max-runs", std::to_string(kRuns), "--max-connections-per-address", "1000"});
  int server_pid = server.pid();
  Memory idle = measure(server_pid);

  std::vector<std::string> cookies;
  for (auto& [name, password] : students) cookies.push_back(sign_in(server, name, password));
  std::vector<std::string> dirs;
  for (auto& [name, password] : students)
    dirs.push_back((std::filesystem::canonical(cls.dir) / "students" / name).string());

  // One run alone: the baseline.
  std::vector<std::unique_ptr<Terminal>> one;
  one.push_back(Terminal::open(server.port(), cookies[0], server.origin()));
  if (!one[0] || drive(one, {dirs[0]}) != 1) {
    std::printf("classroom load: FAILED: one run did not reach the endorsement page\n%s",
                server.log().c_str());
    return 1;
  }
  Memory single = measure(server_pid);

  // All at once (the first run is taken over by its new connection).
  auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<Terminal>> all;
  for (int i = 0; i < kRuns; ++i) all.push_back(Terminal::open(server.port(), cookies[i], server.origin()));
  one.clear();
  int opened = 0;
  for (auto& t : all) opened += t ? 1 : 0;
  // Run 0 was already at the endorsement page; it is started again from its title.
  all[0]->type("\x1b");
  all[0]->wait_notice("\"ended\"", kWaitMs);
  all[0]->send_text(R"({"type":"new-run"})");
  int arrived = opened == kRuns ? drive(all, dirs) : 0;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Memory loaded = measure(server_pid);

  auto per_run = [](long total, long base, int n) { return static_cast<double>(total - base) / n; };
  double single_server = per_run(single.server_kib, idle.server_kib, 1);
  double single_runs = per_run(single.runs_kib, idle.runs_kib, 1);
  double loaded_server = per_run(loaded.server_kib, idle.server_kib, kRuns);
  double loaded_runs = per_run(loaded.runs_kib, idle.runs_kib, kRuns);
  std::printf("classroom load: %d of %d runs reached the endorsement page together in %.1f s\n", arrived,
              kRuns, seconds);
  std::printf("  memory per run (proportional set size, KiB)     one run   each of %d   ratio\n", kRuns);
  std::printf("    in the server (screen, buffers, connection)  %8.0f  %11.0f  %6.2f\n", single_server,
              loaded_server, single_server > 0 ? loaded_server / single_server : 0.0);
  std::printf("    the run's own processes (sandbox, program)   %8.0f  %11.0f  %6.2f\n", single_runs,
              loaded_runs, single_runs > 0 ? loaded_runs / single_runs : 0.0);
  std::printf(
      "    together                                      %8.0f  %11.0f  %6.2f\n", single_server + single_runs,
      loaded_server + loaded_runs,
      single_server + single_runs > 0 ? (loaded_server + loaded_runs) / (single_server + single_runs) : 0.0);
  std::printf(
      "  the server idle: %ld KiB; the first run also pays the server's and the shared pages' one-off\n"
      "  growth, so the ratio is what each further run costs against it\n",
      idle.server_kib);
  if (arrived != kRuns) {
    std::printf("classroom load: FAILED: %d runs lost\n", kRuns - arrived);
    return 1;
  }
  return 0;
}
