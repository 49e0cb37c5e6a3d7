// The hand-off to a real next module: what chn-probe finds when it starts in the program's
// place, the demo's next module, and the terminal given back at every ending after it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_screens.hpp"
#include "full_run.hpp"
#include "module_files.hpp"
#include "text/glyphs.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "terminal_modes.hpp"

namespace corvelle::e2e {
namespace {

namespace fs = std::filesystem;

class Handoff : public FullRun {};

TEST_F(Handoff, NextModuleFindsTheScreenAsShownAndAClearedRuntime) {
  put_module();
  put_data_files();
  start();
  ASSERT_TRUE(run_to_wait_indicator(*session, ""));
  // The cells are copied only after the whole screen matches, so a half-drawn page never serves as
  // the reference.
  ASSERT_TRUE(wait_for_screen(*session, expected::endorsement_with_wait()));
  std::vector<Cell> shown;
  std::vector<int> shown_attrs;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      shown.push_back(session->cell(r, c));
      shown_attrs.push_back(session->attr(r, c));
    }
  }
  // These two cells have different attributes, so a hand-off that lost attributes could not pass
  // the comparison below. The index is (row - 1) * 80 + column - 1, here 345.
  ASSERT_EQ(shown_attrs[4 * 80 + 25], 0x70);   // the band, row 5 column 26
  ASSERT_EQ(shown_attrs[22 * 80 + 33], 0xF0);  // WAIT, row 23 column 34

  auto report = finish();
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->entered_by_handoff);
  EXPECT_EQ(report->data_path, "");
  int wrong = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const size_t i = static_cast<size_t>((r - 1) * 80 + (c - 1));
      int ch = report->chars[r - 1][c - 1];
      int attr = report->attrs[r - 1][c - 1];
      // The range is tested before the cast, which would otherwise wrap: 288 would become 32 and
      // could pass for a blank. The glyph is compared in UTF-8, as the terminal holds it.
      bool same = ch >= 0 && ch <= 255 && cp437_utf8(static_cast<std::uint8_t>(ch)) == shown[i].glyph &&
                  attr == shown_attrs[i];
      // All 2000 cells are counted, but only the first five differences are printed, to keep the
      // message readable.
      if (!same && ++wrong <= 5)
        ADD_FAILURE() << "(" << r << "," << c << ") received " << ch << "/" << attr << ", shown \""
                      << shown[i].glyph << "\"/" << shown_attrs[i];
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(report->cursor_row, 24);
  EXPECT_EQ(report->cursor_col, 1);
  EXPECT_EQ(report->attribute, 7);
  EXPECT_FALSE(report->cursor_shown);
  EXPECT_EQ(report->open_files, 0);
  EXPECT_EQ(report->last_error, 0);
  EXPECT_FALSE(report->trap_armed);
  EXPECT_TRUE(report->pending_keys.empty());
  ASSERT_EQ(report->random.size(), 3u);
  // Each value must lie in the half-open range from 0 up to, but not including, 1.
  for (double v : report->random) {
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
  }

  // The next module's end changes no cell and gives the terminal back.
  EXPECT_TRUE(shows(*session, expected::endorsement_with_wait())) << session->screen_dump();
  EXPECT_TRUE(session->cursor_visible());
  EXPECT_EQ(session->cursor(), (Position{24, 1}));
  ASSERT_TRUE(session->modes_now());
  EXPECT_EQ(modes_difference(session->modes_before(), *session->modes_now()), "");
}

// A next module that is a script packed by mkchn starts like a program: its interpreter
// reads it, and it finds the shared state and the data directory's table.
TEST_F(Handoff, APackedScriptStartsInTheProgramsPlace) {
  const fs::path script = cwd() / "next.sh";
  // The script leaves the descriptor's value in a file because the test can look at it only after
  // the run. `stty sane` comes last, so its status becomes the script's exit status.
  write_bytes(script,
              "#!/bin/sh\n"
              "printf '%s' \"$CORVELLE_SHARED_FD\" > SCRIPT.RAN\n"
              "stty sane\n");
  fs::permissions(script, fs::perms::owner_all);
  write_bytes(cwd() / "PRESS.CHN", packed_program(script));
  put_data_files();
  start();
  ASSERT_TRUE(run_to_wait_indicator(*session, ""));
  ExitStatus st = session->wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st << "\n" << session->screen_dump();
  ASSERT_TRUE(fs::exists(cwd() / "SCRIPT.RAN")) << session->screen_dump();
  // Which number the descriptor has is not fixed; it only has to be present.
  EXPECT_FALSE(read_bytes(cwd() / "SCRIPT.RAN").empty()) << "the shared state's descriptor";
  EXPECT_TRUE(is_proration_table(read_bytes(cwd() / "PRORAT.DAT")));
}

TEST_F(Handoff, DataPathArrivesAsTypedInCodePage437) {
  put_module();
  put_data_files("café data");  // the name on disk in UTF-8
  start();
  ASSERT_TRUE(run_to_wait_indicator(*session, "café data/"));
  auto report = finish();
  ASSERT_TRUE(report);
  // "é" is typed and stored on disk as the two bytes C3 A9 but handed over as the single byte 82.
  // The slash is part of what was typed and stays.
  EXPECT_EQ(report->data_path, "caf\x82 data/");
  EXPECT_TRUE(is_proration_table(read_bytes(cwd() / "café data" / "PRORAT.DAT")));
}

TEST_F(Handoff, LongerPathTypedAfterARetryIsTheOneHandedOver) {
  put_module();
  put_data_files("second/data");
  start();
  ASSERT_TRUE(reach_data_path_field(*session));
  // No such directory was created, so the box appears with its path mark. The second path has 12
  // characters against 7 here, so a hand-off that kept the first path or its length would show.
  ASSERT_TRUE(enter_data_path(*session, "nosuch/"));
  ASSERT_TRUE(wait_for_screen(*session,
                              expected::with_box(expected::data_path_typed("nosuch/"), expected::kPathMark)));
  ASSERT_TRUE(session->send("\r"));
  // The page must be back with an empty field before the second path is typed, or keys could
  // arrive while the box is still up.
  ASSERT_TRUE(wait_for_field(*session, expected::screen_of(expected::data_path_page())));
  ASSERT_TRUE(enter_data_path(*session, "second/data/"));
  ASSERT_TRUE(wait_for_endorsement(*session));
  ASSERT_TRUE(pass_endorsement(*session));
  auto report = finish();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->data_path, "second/data/");
}

TEST_F(Handoff, KeysTypedAfterTheEndorsementEnterWaitForTheNextModule) {
  put_module();
  put_data_files();
  start();
  // The extra keys are sent together with the run's own, before the next module can read them. ESC
  // O P is the sequence terminals send for F1.
  ASSERT_TRUE(run_to_wait_indicator(*session, "", "xyz\033OP"));  // F1 last
  auto report = finish();
  ASSERT_TRUE(report);
  // F1 is expected as one entry of two bytes, a zero and 3B. The length is given because the bare
  // literal would end at the zero.
  const std::vector<std::string> want = {"x", "y", "z", std::string("\0\x3b", 2)};
  EXPECT_EQ(report->pending_keys, want);
}

TEST_F(Handoff, DemoModuleShowsThePathAndTheTableAndEscGivesTheTerminalBack) {
  put_module("press-demo");
  put_data_files("data");
  start();
  ASSERT_TRUE(run_to_wait_indicator(*session, "data/"));
  // The quoted path may stand on any row, so the test does not depend on the layout of the demo's
  // box.
  ASSERT_TRUE(session->wait_until(
      [&] {
        for (int r = 1; r <= 25; ++r)
          if (session->row_text(r).find("\"data/\"") != std::string::npos) return true;
        return false;
      },
      kStepTimeoutMs))
      << session->screen_dump();

  // Each pair of the table it found, beside its number.
  const std::string table = read_bytes(cwd() / "data" / "PRORAT.DAT");
  // Checked before the table is cut up below: on a shorter one substr could throw instead of
  // giving a readable failure.
  ASSERT_TRUE(is_proration_table(table));
  std::string all;
  for (int r = 1; r <= 25; ++r) all += session->row_text(r) + "\n";
  for (int i = 0; i < 11; ++i) {
    // Three bytes of each five-byte line, without CR LF: for i = 10 the text looked for is "11: "
    // and bytes 50-52.
    std::string pair = std::to_string(i + 1) + ": " + table.substr(static_cast<size_t>(i) * 5, 3);
    EXPECT_NE(all.find(pair), std::string::npos) << pair << "\n" << all;
  }
  EXPECT_EQ(session->text(23, 34, 6), " WAIT ");  // the received screen stays around the box
  // Still running here means the ESC below is what ends it, not the module by itself.
  EXPECT_TRUE(session->is_running());

  session->send("\033");
  ExitStatus st = session->wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;
  ASSERT_TRUE(session->modes_now());
  EXPECT_EQ(modes_difference(session->modes_before(), *session->modes_now()), "");
  EXPECT_TRUE(cooked(*session->modes_now()));
  EXPECT_TRUE(session->cursor_visible());
}

TEST_F(Handoff, EveryEndingOfTheNextModuleGivesTheTerminalBack) {
  enum class End { by_itself, report_refused, sigterm };
  struct Case {
    const char* name;
    const char* tool;
    End end;
    int status;
  };
  const Case cases[] = {
      {"chn-probe's report written", "chn-probe", End::by_itself, 0},
      {"chn-probe unable to write its report", "chn-probe", End::report_refused, 1},
      {"press-demo terminated", "press-demo", End::sigterm, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaced first, because cwd() reads `dir`: each case starts in an empty directory and finds
    // no report or table from the case before.
    dir = std::make_unique<TempDir>();
    put_module(c.tool);
    put_data_files();
    // A directory of that name cannot be opened as a file for writing, so the probe fails to write
    // its report and must end with 1.
    if (c.end == End::report_refused) fs::create_directory(cwd() / "HANDOFF.JSON");
    start();
    ASSERT_TRUE(run_to_wait_indicator(*session, ""));
    if (c.end == End::sigterm) {
      // The signal waits until the demo has drawn its text; sent sooner, it could reach the
      // program before the demo has taken its place.
      ASSERT_TRUE(session->wait_until(
          [&] { return session->screen_dump().find("PRESS OFFICE") != std::string::npos; }, kStepTimeoutMs))
          << session->screen_dump();
      session->signal(SIGTERM);
    }
    ExitStatus st = session->wait_exit(kStepTimeoutMs);
    // For the terminated demo this is 128 + 15 = 143. A process killed by the signal would not
    // count as exited and would fail.
    EXPECT_TRUE(st.exited_with(c.status)) << st;
    ASSERT_TRUE(session->modes_now());
    EXPECT_EQ(modes_difference(session->modes_before(), *session->modes_now()), "");
    EXPECT_TRUE(session->cursor_visible());
  }
}

}  // namespace
}  // namespace corvelle::e2e
