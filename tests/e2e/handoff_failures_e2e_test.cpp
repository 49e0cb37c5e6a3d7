// Next modules the hand-off must refuse: each brings the recovery box over the endorsement
// page with the WAIT indicator, with its mark, and a retry with a good module completes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "expected_screens.hpp"
#include "full_run.hpp"
#include "module_files.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

namespace fs = std::filesystem;

std::string with_byte(std::string bytes, size_t at, char value) {
  bytes.at(at) = value;
  return bytes;
}

struct Case {
  const char* name;
  std::function<void(const fs::path& cwd)> place;  // what stands where PRESS.CHN is looked for
};

class HandoffRefused : public FullRun {
 protected:
  const std::string& good = packed_module("chn-probe");

  // A run with data path "data/" whose hand-off is refused: the box with the mark, ENTER, a
  // good module put in place and the path typed again, and the hand-off completes.
  void refused_then_completed(const Case& c, bool missing_files_mark) {
    SCOPED_TRACE(c.name);
    dir = std::make_unique<TempDir>();
    put_data_files("data");
    ASSERT_NO_FATAL_FAILURE(c.place(cwd()));
    start();
    ASSERT_TRUE(run_to_wait_indicator(*session, "data/"));

    const expected::Screen box =
        expected::with_box(expected::endorsement_with_wait(), {false, missing_files_mark});
    ASSERT_TRUE(wait_for_screen(*session, box));
    session->pump(50);  // nothing more follows: a mark comes with the box or not at all
    ASSERT_TRUE(shows(*session, box)) << screen_difference(*session, box);
    const std::string first_table = read_bytes(cwd() / "data" / "PRORAT.DAT");
    EXPECT_TRUE(is_proration_table(first_table));

    ASSERT_TRUE(session->send("\r"));
    ASSERT_TRUE(wait_for_field(*session, expected::after_box(expected::endorsement_with_wait())));
    put_module();
    ASSERT_TRUE(enter_data_path(*session, "data/"));
    ASSERT_TRUE(wait_for_endorsement(*session));
    ASSERT_TRUE(pass_endorsement(*session));
    auto report = finish();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->data_path, "data/");
    EXPECT_EQ(report->last_error, 0);  // the failed attempts' error does not travel
    const std::string second_table = read_bytes(cwd() / "data" / "PRORAT.DAT");
    EXPECT_TRUE(is_proration_table(second_table));
    EXPECT_NE(second_table, first_table) << "the second pass wrote the first pass's table";
  }
};

TEST_F(HandoffRefused, ModuleThatCannotBeOpenedShowsTheMissingFilesMark) {
  const Case cases[] = {
      {"no PRESS.CHN", [](const fs::path&) {}},
      {"PRESS.CHN only in the data directory",
       [&](const fs::path& cwd) { write_bytes(cwd / "data" / "PRESS.CHN", good); }},
      {"PRESS.CHN a directory", [](const fs::path& cwd) { fs::create_directory(cwd / "PRESS.CHN"); }},
      {"PRESS.CHN a named pipe with no writer",
       [](const fs::path& cwd) { ASSERT_EQ(::mkfifo((cwd / "PRESS.CHN").c_str(), 0644), 0); }},
  };
  for (const Case& c : cases) ASSERT_NO_FATAL_FAILURE(refused_then_completed(c, true));
}

TEST_F(HandoffRefused, ModuleThatCannotBeReadOrDiffersShowsNoMark) {
  auto press = [](const fs::path& cwd, const std::string& bytes) { write_bytes(cwd / "PRESS.CHN", bytes); };
  const Case cases[] = {
      {"10 bytes", [&](const fs::path& cwd) { press(cwd, good.substr(0, 10)); }},
      {"133 at offset 6", [&](const fs::path& cwd) { press(cwd, with_byte(good, 6, '\x85')); }},
      {"213 at offset 8", [&](const fs::path& cwd) { press(cwd, with_byte(good, 8, '\xd5')); }},
      {"payload shorter than announced",
       [&](const fs::path& cwd) { press(cwd, good.substr(0, good.size() - 100)); }},
      {"payload checksum wrong",
       [&](const fs::path& cwd) {
         press(cwd, with_byte(good, good.size() - 1, static_cast<char>(~good.back())));
       }},
  };
  for (const Case& c : cases) ASSERT_NO_FATAL_FAILURE(refused_then_completed(c, false));
}

TEST_F(HandoffRefused, EscTypedWithTheEndorsementEnterAnswersTheBox) {
  put_data_files();  // and no PRESS.CHN
  start();
  ASSERT_TRUE(reach_data_path_field(*session));
  ASSERT_TRUE(enter_data_path(*session, ""));
  ASSERT_TRUE(wait_for_endorsement(*session));
  ASSERT_TRUE(session->send("\r\033"));
  ExitStatus st = session->wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;
  EXPECT_TRUE(shows(*session, expected::blank_screen())) << session->screen_dump();
  EXPECT_EQ(session->cursor(), (Position{1, 1}));
  EXPECT_TRUE(is_proration_table(read_bytes(cwd() / "PRORAT.DAT")));
}

}  // namespace
}  // namespace corvelle::e2e
