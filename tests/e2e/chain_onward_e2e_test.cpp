// A next module built on the public interface hands off to the module after
// it as the opening module hands off to it: the module file, the state, the
// screen, the keys typed ahead and the random source, under the module
// file's own name; the same refusals, from which it recovers; and when a
// next module ends, the shell's prompt comes below its screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "corvelle_launch.hpp"
#include "handoff/module_header.hpp"
#include "handoff_report.hpp"
#include "module_files.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

namespace fs = std::filesystem;

// The opening program run to its hand-off with `press` as PRESS.CHN, data in data/.
struct Chain {
  TempDir dir;
  std::optional<PtySession> session;

  explicit Chain(const std::string& press) {
    fs::create_directories(dir.path() / "data");
    create_required_files(dir.path() / "data");
    write_bytes(dir.path() / "PRESS.CHN", press);
  }
  testing::AssertionResult run_to_handoff() {
    session.emplace(corvelle_in(dir));
    return run_to_wait_indicator(*session, "data/");
  }
  std::optional<HandoffReport> report() {
    std::string why;
    auto r = read_handoff_report(dir.path(), why);
    if (!r) ADD_FAILURE() << why;
    return r;
  }
};

TEST(ChainOnward, ANextModuleHandsOnTheStateTheScreenAndTheKeysUnderTheFilesName) {
  // What a probe finds straight after the opening module, to compare with.
  Chain direct(packed_module("chn-probe"));
  ASSERT_TRUE(direct.run_to_handoff());
  ASSERT_TRUE(direct.session->wait_exit(kStepTimeoutMs).exited_with(0));
  std::optional<HandoffReport> first = direct.report();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->module_name, "PRESS.CHN");

  Chain chain(packed_module("chain-module"));
  write_bytes(chain.dir.path() / "NEXT.CHN", packed_module("chn-probe"));
  ASSERT_TRUE(chain.run_to_handoff());
  PtySession& s = *chain.session;
  ASSERT_TRUE(s.wait_for_text(12, 30, "CHAIN MODULE", kStepTimeoutMs)) << s.screen_dump();
  ASSERT_TRUE(s.send("\rzq"));  // ENTER hands on; two keys typed ahead of the next module
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;
  std::optional<HandoffReport> r = chain.report();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->entered_by_handoff);
  EXPECT_EQ(r->module_name, "NEXT.CHN");
  EXPECT_EQ(r->data_path, "data/");
  std::string drawn;
  for (int c = 29; c < 41; ++c) drawn += static_cast<char>(r->chars[11][c]);
  EXPECT_EQ(drawn, "CHAIN MODULE");
  EXPECT_EQ(r->attrs[11][29], 0x2F);
  EXPECT_EQ(r->chars[22][33], first->chars[22][33]) << "the WAIT indicator the chain received";
  EXPECT_EQ(r->pending_keys, (std::vector<std::string>{"z", "q"}));
  EXPECT_EQ(r->open_files, 0);
  EXPECT_EQ(r->last_error, 0);
  EXPECT_FALSE(r->trap_armed);
  EXPECT_EQ(r->random, first->random) << "the random source goes on from where the opening module left it";
}

TEST(ChainOnward, TheRefusalsAreTheOpeningModulesAndTheModuleRecovers) {
  Chain chain(packed_module("chain-module"));
  ASSERT_TRUE(chain.run_to_handoff());
  PtySession& s = *chain.session;
  ASSERT_TRUE(s.wait_for_text(12, 30, "CHAIN MODULE", kStepTimeoutMs)) << s.screen_dump();
  std::string bad_layout = make_module_file("#!/bin/sh\n");
  bad_layout[6] = 0x11;
  struct Case {
    const char* name;
    std::optional<std::string> file;
    const char* shown;
  };
  const Case cases[] = {
      {"no module file", std::nullopt, "refused: error 16"},
      {"a short header", std::string("CHN\x1a", 4), "refused: error 17"},
      {"other layout words", bad_layout, "refused: error 26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(chain.dir.path() / "NEXT.CHN");
    if (c.file) write_bytes(chain.dir.path() / "NEXT.CHN", *c.file);
    ASSERT_TRUE(s.send("\r"));
    ASSERT_TRUE(s.wait_for_text(14, 30, c.shown, kStepTimeoutMs)) << s.screen_dump();
    EXPECT_TRUE(s.is_running());
  }
  // Mended, the next ENTER hands on.
  write_bytes(chain.dir.path() / "NEXT.CHN", packed_module("chn-probe"));
  ASSERT_TRUE(s.send("\r"));
  EXPECT_TRUE(s.wait_exit(kStepTimeoutMs).exited_with(0));
  std::optional<HandoffReport> r = chain.report();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data_path, "data/");
  EXPECT_EQ(r->last_error, 0);
}

// The shell's prompt on a line of its own below the module's last screen.
TEST(ChainOnward, WhenANextModuleEndsThePromptComesBelowItsScreen) {
  for (const char* tool : {"chain-module", "press-demo"}) {
    SCOPED_TRACE(tool);
    TempDir dir;
    Launch l = corvelle_in(dir);
    l.program = build_tool(tool);
    PtySession s(through_shell(l, "\"$0\"; printf 'PROMPT$ '"));
    ASSERT_TRUE(s.wait_until(
        [&] {
          return s.screen_dump().find("\u2554") != std::string::npos || s.text(12, 30, 12) == "CHAIN MODULE";
        },
        kStepTimeoutMs))
        << s.screen_dump();
    ASSERT_TRUE(s.send("\x1b"));
    EXPECT_TRUE(s.wait_exit(kStepTimeoutMs).exited_with(0));
    EXPECT_EQ(s.text(25, 1, 8), "PROMPT$ ") << s.screen_dump();
    if (std::string(tool) == "chain-module") {
      EXPECT_EQ(s.text(11, 30, 12), "CHAIN MODULE") << "the screen goes up by the prompt's line\n"
                                                    << s.screen_dump();
    }
  }
}

}  // namespace
}  // namespace corvelle::e2e
