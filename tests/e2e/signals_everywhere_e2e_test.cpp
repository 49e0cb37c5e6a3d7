// Signals at every moment of a run: at each key wait, inside the line editor, while the
// probe walks a large directory, while PRORAT.DAT is written and during the hand-off.
// After each the terminal has its modes back and the cursor shown; SIGTERM and SIGHUP
// leave every file whole and closed; after a stop and continue the screen is repainted;
// a terminating signal during the hand-off is not lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "corvelle_launch.hpp"
#include "ending_checks.hpp"
#include "expected_screens.hpp"
#include "full_run.hpp"
#include "module_files.hpp"
#include "proc_view.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"
#include "terminal_modes.hpp"

namespace corvelle::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kQuietMs = 300;
constexpr int kOtherFiles = 20'000;
// A next module this large takes a while to load: a signal sent at the WAIT indicator
// arrives while it loads, after the last key wait.
constexpr std::size_t kLargeModulePadding = 24u << 20;

struct Moment {
  const char* name;
  // Puts what the moment needs into the working directory.
  std::function<void(const fs::path&)> prepare;
  // Brings the run to the moment; the signal follows at once.
  std::function<testing::AssertionResult(PtySession&)> reach;
  bool passing = false;  // the run moves on by itself from the moment
};

void data_files(const fs::path& cwd) { create_required_files(cwd); }

void large_directory(const fs::path& cwd) {
  fs::create_directory(cwd / "big");
  create_required_files(cwd / "big");
  for (int i = 0; i < kOtherFiles; ++i) {
    int fd = ::open((cwd / "big" / ("OTHER" + std::to_string(i) + ".TXT")).c_str(),
                    O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

// press-demo, padded: the padding follows the program inside the payload.
void large_next_module(const fs::path& cwd) {
  create_required_files(cwd);
  std::string program = read_bytes(build_tool("press-demo"));
  program.append(kLargeModulePadding, '\0');
  write_bytes(cwd / "padded-press-demo", program);
  fs::permissions(cwd / "padded-press-demo", fs::perms::owner_all);
  write_bytes(cwd / "PRESS.CHN", packed_program(cwd / "padded-press-demo"));
  fs::remove(cwd / "padded-press-demo");
}

testing::AssertionResult at_endorsement(PtySession& s) {
  if (auto r = reach_data_path_field(s); !r) return r;
  if (auto r = enter_data_path(s, ""); !r) return r;
  return wait_for_endorsement(s);
}

const Moment kMoments[] = {
    {"TitlePage", data_files, reach_title_page},
    {"InTheEditor", data_files,
     [](PtySession& s) {
       if (auto r = reach_data_path_field(s); !r) return r;
       if (!s.send("abc") || !s.wait_until([&] { return s.cursor() == Position{8, 24}; }, kStepTimeoutMs))
         return testing::AssertionFailure() << "nothing typed\n" << s.screen_dump();
       return testing::AssertionSuccess();
     }},
    {"EndorsementPage", data_files, at_endorsement},
    {"RecoveryBox", data_files,
     [](PtySession& s) {
       if (auto r = reach_data_path_field(s); !r) return r;
       if (auto r = enter_data_path(s, "nosuch/"); !r) return r;
       if (!s.wait_until([&] { return s.text(10, 13, 11) == "ONE OF THE "; }, kStepTimeoutMs))
         return testing::AssertionFailure() << "no box\n" << s.screen_dump();
       return testing::AssertionSuccess();
     }},
    {"ProbeOfALargeDirectory", large_directory,
     [](PtySession& s) {
       if (auto r = reach_data_path_field(s); !r) return r;
       if (!s.send("big/\r")) return testing::AssertionFailure() << "no ENTER";
       return testing::AssertionSuccess();
     },
     true},
    {"WritingTheTable", data_files,
     [](PtySession& s) {
       if (auto r = at_endorsement(s); !r) return r;
       if (!s.send("\r")) return testing::AssertionFailure() << "no ENTER";
       return testing::AssertionSuccess();
     },
     true},
    {"HandOff", large_next_module,
     [](PtySession& s) {
       if (auto r = at_endorsement(s); !r) return r;
       return pass_endorsement(s);
     },
     true},
};

std::set<std::string> names_in(const fs::path& d) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(d)) out.insert(e.path().filename().string());
  return out;
}

// What a terminating signal may leave in a data directory: the files that were there and
// no others, PRORAT.DAT as it was or complete.
testing::AssertionResult files_left_whole(const fs::path& data, const std::set<std::string>& before) {
  std::set<std::string> now = names_in(data);
  now.insert("PRORAT.DAT");
  std::set<std::string> was = before;
  was.insert("PRORAT.DAT");
  if (now != was) return testing::AssertionFailure() << "the files differ from those there before";
  if (!fs::exists(data / "PRORAT.DAT")) return testing::AssertionSuccess();
  const std::string table = read_bytes(data / "PRORAT.DAT");
  if (table == "PRORAT.DAT") return testing::AssertionSuccess();  // the old one, untouched
  return is_proration_table(table);
}

struct Case {
  const Moment* moment;
  int sig;
};

class SignalsEverywhere : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    GetParam().moment->prepare(dir.path());
    data = fs::exists(dir.path() / "big") ? dir.path() / "big" : dir.path();
    before = names_in(data);
    session = std::make_unique<PtySession>(corvelle_in(dir));
    ASSERT_TRUE(GetParam().moment->reach(*session));
  }

  // A run that has moved on by itself comes to rest at a key wait (its own or the next
  // module's) before the check goes on.
  void settle() {
    if (!GetParam().moment->passing) return;
    std::size_t before = 0;
    do {
      before = session->output().size();
      session->pump(kQuietMs);
    } while (session->is_running() && session->output().size() != before);
  }

  TempDir dir;
  fs::path data;                 // the data directory of the run
  std::set<std::string> before;  // its files before the run
  std::unique_ptr<PtySession> session;
};

TEST_P(SignalsEverywhere, EndsOrGoesOnWithTheTerminalGivenBack) {
  PtySession& s = *session;
  const int sig = GetParam().sig;
  switch (sig) {
    case SIGTERM:
    case SIGHUP: {
      s.signal(sig);
      ExitStatus st = s.wait_exit(30000);
      EXPECT_TRUE(st.exited_with(128 + sig)) << st << "\n" << s.screen_dump();
      EXPECT_TRUE(terminal_given_back(s));
      EXPECT_TRUE(files_left_whole(data, before));
      break;
    }
    case SIGINT: {
      // Only the request: the next key taken, here or in the next module, ends the
      // run, or the next page the run draws.
      s.signal(sig);
      settle();
      s.pump(kQuietMs);
      if (s.is_running()) {
        ASSERT_TRUE(s.send("a"));
      }
      ExitStatus st = s.wait_exit(30000);
      EXPECT_TRUE(st.exited_with(0)) << st << "\n" << s.screen_dump();
      EXPECT_TRUE(terminal_given_back(s));
      break;
    }
    case SIGTSTP: {
      s.signal(SIGTSTP);
      settle();
      s.pump(kQuietMs);
      const std::vector<Cell> shown = all_cells(s);
      const std::size_t before = s.output().size();
      s.signal(SIGCONT);
      // Repainted: new output, and the same screen.
      EXPECT_TRUE(
          s.wait_until([&] { return s.output().size() > before && all_cells(s) == shown; }, kStepTimeoutMs))
          << s.screen_dump();
      ASSERT_TRUE(s.is_running());
      auto now = s.modes_now();
      ASSERT_TRUE(now.has_value());
      EXPECT_FALSE(cooked(*now)) << "raw mode taken again";
      s.signal(SIGTERM);  // and the run still ends as it should
      ExitStatus st = s.wait_exit(30000);
      EXPECT_TRUE(st.exited_with(128 + SIGTERM)) << st;
      EXPECT_TRUE(terminal_given_back(s));
      break;
    }
    default: {  // SIGQUIT, SIGABRT: the process dies of the signal, the terminal given back
      s.signal(sig);
      ExitStatus st = s.wait_exit(30000);
      EXPECT_EQ(st.signal, sig) << st << "\n" << s.screen_dump();
      EXPECT_TRUE(terminal_given_back(s));
    }
  }
}

std::vector<Case> all_cases() {
  std::vector<Case> out;
  for (const Moment& m : kMoments)
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGQUIT, SIGABRT}) out.push_back({&m, sig});
  return out;
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string sig;
  switch (info.param.sig) {
    case SIGTERM:
      sig = "Term";
      break;
    case SIGHUP:
      sig = "Hangup";
      break;
    case SIGINT:
      sig = "Interrupt";
      break;
    case SIGTSTP:
      sig = "StopContinue";
      break;
    case SIGQUIT:
      sig = "Quit";
      break;
    default:
      sig = "Abort";
  }
  return std::string(info.param.moment->name) + "_" + sig;
}

INSTANTIATE_TEST_SUITE_P(Moments, SignalsEverywhere, testing::ValuesIn(all_cases()), case_name);

// A terminal that stops reading (a stalled link): the program blocks writing its repaints,
// and SIGTERM still ends it at once, without anything read from the terminal.
TEST(StalledTerminal, TerminationEndsABlockedWriteAndTheModesComeBack) {
  TempDir dir;
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(reach_title_page(s));
  const pid_t program = only_child_of(getpid());
  ASSERT_NE(program, 0);
  // Every change of size repaints the whole page; nothing is read meanwhile.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(resize_terminal_of(program, i % 2 ? 25 : 30, 80 + i % 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // each one repainted
  }
  ASSERT_TRUE(resize_terminal_of(program, 25, 80));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(process_state(program), 'S') << "the program should be waiting to write";

  s.signal(SIGTERM);
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = !s.is_running();  // reaps only; reads nothing
  }
  EXPECT_TRUE(ended) << "still blocked writing after SIGTERM";
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(128 + SIGTERM)) << st;
  auto now = s.modes_now();
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(modes_difference(s.modes_before(), *now), "");
}

// The terminal hangs up while the next module starts: it ends as a hang-up does.
TEST(HangupDuringTheHandOff, EndsTheNextModuleWith129) {
  TempDir dir;
  large_next_module(dir.path());
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(at_endorsement(s));
  ASSERT_TRUE(pass_endorsement(s));
  s.hang_up();
  ExitStatus st = s.wait_exit(30000);
  EXPECT_TRUE(st.exited_with(128 + SIGHUP)) << st;
}

}  // namespace
}  // namespace corvelle::e2e
