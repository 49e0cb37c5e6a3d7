// Runs as the class's run keeper holds them: what a sandboxed run sees from
// inside, a server that will not serve unsandboxed runs unless told, one
// process per run, and runs that outlive a killed or stopped server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "classroom_harness.hpp"

namespace classroom::testing {
namespace {

constexpr int kWaitMs = 15000;  // an upper bound only; every wait ends as soon as it can
const std::vector<std::pair<std::string, std::string>> kStudents = {
    {"ann", "ann-password"}, {"bob", "bob-password"}, {"cy", "cy-password"}};
const std::vector<std::pair<std::string, std::string>> kTeachers = {{"tess", "tess-password"}};

// A server started where no user namespace can be made (a namespace of its
// own whose limit of them is 0): no run can be sandboxed there. The server
// is the wrapper's own process, so signals reach it. Entering the namespace
// changes the process's credentials, which clears the signal that a test's
// end would send it, so that signal is asked for again.
const std::vector<std::string> kNoNamespaces = {
    "unshare", "--user",      "--map-current-user",
    "setpriv", "--pdeathsig", "TERM",
    "sh",      "-c",          "echo 0 > /proc/sys/user/max_user_namespaces && exec \"$@\"",
    "sh"};

bool title_page(const VtScreen& s) {
  return s.row_text(23).find("Press [ENTER] to continue") != std::string::npos;
}

// The run probe has printed its report.
bool probe_reported(const VtScreen& s) {
  for (int r = 1; r <= kRunRows; ++r)
    if (s.row_text(r).find("PROBED") == 0) return true;
  return false;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The keeper of the class in `dir`, or -1.
int keeper_of(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = slurp(e.path() / "cmdline");
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    if (cmd.find(" keep-runs " + dir.string()) != std::string::npos) return std::stoi(name);
  }
  return -1;
}

std::vector<int> children_of(int pid) {
  std::vector<int> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int child;
  while (in >> child) out.push_back(child);
  return out;
}

struct RunsTest : ::testing::Test {
  TestClass cls{kStudents, kTeachers};
};

TEST_F(RunsTest, ASandboxedRunSeesOnlyItsProgramItsDataAndNoNetworkWhileNoSandboxHidesNothing) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  } cases[] = {
      {{},
       {"ROSTER-HIDDEN", "STUDENTS ann\r", "TEMPLATE (none)", "USR-READONLY", "HERE-WRITTEN",
        "NET 1 PROCESSES 1 PID 1", "FILES 64 MEMORY 262144 TERM xterm-256color SIZE 25 80"},
       // Nothing of /usr beyond the libraries, the terminal and locale data.
       {"bob", "USR bin", " games", " include", " local ", " local\r", " sbin", " python3", "perl"}},
      {{"--no-sandbox"},
       {"ROSTER-SEEN", "STUDENTS ann bob", "TEMPLATE 5", "HERE-WRITTEN"},
       {"ROSTER-HIDDEN"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options{"--program", run_probe_program(), "--run-memory", "256"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    fs::create_directories(cls.dir / "students" / "bob");
    Server server(cls, options);
    auto t = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->wait_until([](const VtScreen& s, auto&) { return probe_reported(s); }, kWaitMs))
        << t->dump();
    std::string seen = t->dump();
    // Rows as lines, so a listing's end shows.
    std::string rows;
    t->wait_until(
        [&](const VtScreen& s, auto&) {
          for (int r = 1; r <= kRunRows; ++r) {
            std::string text = s.row_text(r);
            text.erase(text.find_last_not_of(' ') + 1);
            rows += text + "\r\n";
          }
          return true;
        },
        kWaitMs);
    for (const std::string& part : c.shown)
      EXPECT_NE(rows.find(part), std::string::npos) << part << "\n" << rows;
    for (const std::string& part : c.hidden)
      EXPECT_EQ(rows.find(part), std::string::npos) << part << "\n" << rows;
    EXPECT_TRUE(fs::exists(cls.dir / "students" / "ann" / "here.txt"));
    fs::remove(cls.dir / "students" / "ann" / "here.txt");
  }
}

TEST_F(RunsTest, AServerWhoseRunsCannotBeSandboxedIsRefusedUnlessToldNoSandbox) {
  // Refused: it says why and what to do, and serves nothing.
  std::string log = (cls.dir / "refused.log").string();
  std::string command;
  for (const std::string& w : kNoNamespaces) command += "'" + w + "' ";
  command += "'" + classroom_program() + "' serve '" + cls.dir.string() + "' --port 0 > '" + log + "' 2>&1";
  int status = ::system(("timeout 60 " + command).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << slurp(log);
  EXPECT_NE(slurp(log).find("runs cannot be sandboxed on this machine"), std::string::npos) << slurp(log);
  EXPECT_NE(slurp(log).find("--no-sandbox"), std::string::npos) << slurp(log);
  EXPECT_EQ(slurp(log).find("serving the class"), std::string::npos) << slurp(log);

  // Told: it serves, and the start-up line and the teacher's page say runs are not sandboxed.
  Server server(cls, {"--no-sandbox"}, kNoNamespaces);
  EXPECT_NE(server.started().find("runs are NOT sandboxed (--no-sandbox)"), std::string::npos)
      << server.started();
  std::string tess = sign_in(server, "tess", "tess-password");
  HttpReply j = http_request(server.port(), "GET", "/teacher/class.json", "", {{"Cookie", tess}});
  EXPECT_NE(j.body.find("\"sandboxed\":false"), std::string::npos) << j.body;
  auto t = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->wait_until([](const VtScreen& s, auto&) { return title_page(s); }, kWaitMs)) << t->dump();
  // Its keeper, made where no namespace can be had, ends with the class.
  EXPECT_EQ(server.stop(), 0);
  for (int i = 0; i < 100 && keeper_of(cls.dir) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  Server sandboxed(cls, {});
  EXPECT_NE(sandboxed.started().find("runs are sandboxed"), std::string::npos) << sandboxed.started();
  tess = sign_in(sandboxed, "tess", "tess-password");
  j = http_request(sandboxed.port(), "GET", "/teacher/class.json", "", {{"Cookie", tess}});
  EXPECT_NE(j.body.find("\"sandboxed\":true"), std::string::npos) << j.body;
}

TEST_F(RunsTest, EachRunIsOneProcessTheProgramItself) {
  Server server(cls);
  std::vector<std::unique_ptr<Terminal>> terminals;
  for (const auto& [name, password] : kStudents) {
    terminals.push_back(Terminal::open(server.port(), sign_in(server, name, password), server.origin()));
    ASSERT_TRUE(terminals.back());
    ASSERT_TRUE(terminals.back()->wait_until([](const VtScreen& s, auto&) { return title_page(s); }, kWaitMs))
        << terminals.back()->dump();
  }
  int keeper = keeper_of(cls.dir);
  ASSERT_GT(keeper, 0) << "the class's run keeper is running";
  std::vector<int> runs = children_of(keeper);
  EXPECT_EQ(runs.size(), kStudents.size());
  std::string program = fs::canonical(build_dir() + "/corvelle").string();
  for (int pid : runs) {
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string(), program);
    EXPECT_TRUE(children_of(pid).empty()) << "nothing of the sandbox stays beside run " << pid;
  }
}

TEST_F(RunsTest, RunsOutliveAServerThatIsKilledOrStoppedAndComeBackWithTheirScreen) {
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(::strsignal(sig));
    auto first = std::make_unique<Server>(cls);
    auto t = Terminal::open(first->port(), sign_in(*first, "ann", "ann-password"), first->origin());
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->wait_until([](const VtScreen& s, auto&) { return title_page(s); }, kWaitMs)) << t->dump();
    t->type("\r");
    ASSERT_TRUE(t->wait_for_row(8, "Data path:", kWaitMs)) << t->dump();
    t->type("XY");
    ASSERT_TRUE(t->wait_for_row(8, "XY", kWaitMs)) << t->dump();
    int keeper = keeper_of(cls.dir);
    std::vector<int> before = children_of(keeper);
    ASSERT_EQ(before.size(), 1u);

    unsigned short port = first->port();
    first->stop(sig);
    EXPECT_TRUE(t->closed_by_server(kWaitMs));
    EXPECT_EQ(children_of(keeper), before) << "the run goes on without a server";

    // On the same port: nothing of the first server's holds it.
    Server second(cls, {"--port", std::to_string(port)});
    EXPECT_NE(second.started().find("1 runs taken over"), std::string::npos) << second.started();
    auto back = Terminal::open(second.port(), sign_in(second, "ann", "ann-password"), second.origin());
    ASSERT_TRUE(back);
    // The same run, on the page it was on, with what was typed.
    EXPECT_TRUE(back->wait_for_row(8, "XY", kWaitMs)) << back->dump();
    back->type("Z");
    EXPECT_TRUE(back->wait_for_row(8, "XYZ", kWaitMs)) << back->dump();
    EXPECT_EQ(children_of(keeper), before);
    EXPECT_EQ(second.stop(), 0);
    // The class ended with SIGINT: no run and no keeper is left.
    for (int i = 0; i < 100 && keeper_of(cls.dir) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(keeper_of(cls.dir), 0);
    EXPECT_EQ(::kill(before[0], 0), -1);
  }
}

TEST_F(RunsTest, ARunEndedByItsKeeperCanBeReplacedAtOnceByANewOne) {
  // The teacher's fresh start of a live run: the keeper ends it, and a new
  // run takes its place in the same connection.
  Server server(cls);
  auto t = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->wait_until([](const VtScreen& s, auto&) { return title_page(s); }, kWaitMs)) << t->dump();
  t->type("\r");
  ASSERT_TRUE(t->wait_for_row(8, "Data path:", kWaitMs)) << t->dump();
  std::vector<int> before = children_of(keeper_of(cls.dir));
  HttpReply r = http_request(server.port(), "POST", "/teacher/restart", "student=ann",
                             {{"Cookie", sign_in(server, "tess", "tess-password")},
                              {"Origin", server.origin()},
                              {"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(t->wait_until([](const VtScreen& s, auto&) { return title_page(s); }, kWaitMs)) << t->dump();
  std::vector<int> after = children_of(keeper_of(cls.dir));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after, before) << "a new run";
  t->type("\r");
  EXPECT_TRUE(t->wait_for_row(8, "Data path:", kWaitMs)) << t->dump();
}

TEST_F(RunsTest, ARunTheKeeperCannotStartIsRefusedWithTheReasonLoggedAndTheNextStartWorks) {
  // The program is gone once the server has started: its sandbox cannot be planned.
  fs::path program = cls.dir / "program";
  fs::copy_file(run_probe_program(), program);
  // The probe, the first process of its namespace, has no SIGHUP handler:
  // only the SIGKILL after the grace ends it.
  Server server(cls, {"--program", program.string(), "--hangup-grace", "1"});
  fs::rename(program, cls.dir / "program.away");
  auto t = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->wait_notice("The server cannot start your run just now. Tell your teacher.", kWaitMs))
      << t->dump();
  EXPECT_TRUE(t->closed_by_server(kWaitMs));
  EXPECT_TRUE(server.wait_log("cannot start a run for ann: cannot read the run's program", kWaitMs))
      << server.log();
  // Back in place, the next connection gets its run.
  fs::rename(cls.dir / "program.away", program);
  auto again = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->wait_until([](const VtScreen& s, auto&) { return probe_reported(s); }, kWaitMs))
      << again->dump();
}

TEST_F(RunsTest, WithNoServerBackARunEndsWhenItsReconnectWindowRunsOut) {
  auto first = std::make_unique<Server>(cls, std::vector<std::string>{"--reconnect-window", "2"});
  auto t = Terminal::open(first->port(), sign_in(*first, "ann", "ann-password"), first->origin());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->wait_until([](const VtScreen& s, auto&) { return title_page(s); }, kWaitMs)) << t->dump();
  int keeper = keeper_of(cls.dir);
  ASSERT_GT(keeper, 0);
  first->stop(SIGKILL);
  // The run gets SIGHUP when its window runs out; then the keeper, with nothing left, ends.
  for (int i = 0; i < 200 && keeper_of(cls.dir) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LT(keeper_of(cls.dir), 0) << "the keeper has ended with its last run";
}

}  // namespace
}  // namespace classroom::testing
