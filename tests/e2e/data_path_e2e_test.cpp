// The data path field, the directory probe, the required-files check and the recovery box,
// with the real program on a terminal and real directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "corvelle_launch.hpp"
#include "expected_pages.hpp"
#include "expected_screens.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"
#include "terminal_modes.hpp"

namespace corvelle::e2e {
namespace {

namespace fs = std::filesystem;
using expected::kBothMarks;
using expected::kFilesMark;
using expected::kNoMark;
using expected::kPathMark;
using expected::Marks;
using expected::Screen;

// Gives each test a working directory of its own and, once start() has been called, a program
// waiting at the data path field. Files the check should find are put in place before the path is
// entered.
class DataLocation : public ::testing::Test {
 protected:
  // May be called again within a test: the new session replaces the old one, in the same working
  // directory.
  void start() {
    session = std::make_unique<PtySession>(corvelle_in(*dir));
    ASSERT_TRUE(reach_data_path_field(*session));
  }

  // A directory under the working directory holding the 51 files.
  fs::path data_dir(const std::string& name = "data", bool lower_case = false) {
    fs::path d = dir->path() / name;
    fs::create_directories(d);
    create_required_files(d, lower_case);
    return d;
  }

  // Types `typed` and waits for the box over the data path page, showing `marks`.
  void expect_box_after(std::string_view typed, Marks marks) {
    // A failed ASSERT leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    ASSERT_TRUE(enter_data_path(*session, typed));
    Screen want = expected::with_box(expected::data_path_typed(typed), marks);
    ASSERT_TRUE(wait_for_screen(*session, want));
    session->pump(50);  // nothing more follows: a mark comes with the box or not at all
    EXPECT_TRUE(shows(*session, want)) << screen_difference(*session, want);
    EXPECT_EQ(session->cell(13, 8).glyph, marks.path ? "*" : " ");
    EXPECT_EQ(session->cell(14, 8).glyph, marks.missing_files ? "*" : " ");
    EXPECT_FALSE(session->cursor_visible());
  }

  // Works only while the box is up. It waits for the untouched page, so text left over from the
  // last path would make it fail.
  void retry() {
    ASSERT_TRUE(session->send("\r"));
    ASSERT_TRUE(wait_for_field(*session, expected::screen_of(expected::data_path_page())));
  }

  // A new working directory, for the next case of a table.
  void fresh() {
    // The session goes first, because its program runs in the directory about to be replaced.
    session.reset();
    dir = std::make_unique<TempDir>();
  }

  // Declared ahead of the session so that it is destroyed after it: members go in reverse order.
  std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
  std::unique_ptr<PtySession> session;
};

TEST_F(DataLocation, MissingDirectoryShowsTheBoxWithThePathMarkOnly) {
  start();
  ASSERT_NO_FATAL_FAILURE(expect_box_after("nosuch/", kPathMark));
  // The box must leave the attribute of every cell on the 25 by 80 screen unchanged.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(session->attr(r, c), 0x07) << r << "," << c;
  EXPECT_TRUE(session->is_running());
}

TEST_F(DataLocation, FailedCheckShowsTheBoxWithTheMarkOfItsCause) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> spoil;
    std::string typed;
    Marks marks;
  };
  // Each case starts from a complete directory and spoils one thing. A missing file gives the
  // files mark, a file that exists but is refused gives none, and a path without its slash counts
  // as missing files, not as a bad path.
  const Case cases[] = {
      {"the last file missing", [](const fs::path& d) { fs::remove(d / "UNSTAFF.DAT"); }, "data/",
       kFilesMark},
      {"a data file read-only (refused even to root)",
       [](const fs::path& d) { fs::permissions(d / "BAL0.DAT", fs::perms(0444)); }, "data/", kNoMark},
      {"the path without its closing slash", [](const fs::path&) {}, "data", kFilesMark},
      {"an empty directory",
       [](const fs::path& d) {
         fs::remove_all(d);
         fs::create_directory(d);
       },
       "data/", kFilesMark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    c.spoil(data_dir());
    start();
    ASSERT_NO_FATAL_FAILURE(expect_box_after(c.typed, c.marks));
  }
}

TEST_F(DataLocation, EnterInTheBoxBringsBackTheDottedFieldAndAGoodPathPasses) {
  // The files lie in the working directory itself, so the empty path entered at the end is the
  // good one.
  create_required_files(dir->path());
  start();
  for (std::string typed : {"nosuch/", "nosuch/deeper/"}) {
    SCOPED_TRACE(typed);
    ASSERT_NO_FATAL_FAILURE(expect_box_after(typed, kPathMark));
    ASSERT_NO_FATAL_FAILURE(retry());  // the whole data path page again, exactly
    // The area where the box stood, columns 6 to 40, must be blank again.
    for (int r = 9; r <= 17; ++r) EXPECT_EQ(session->text(r, 6, 35), std::string(35, ' ')) << "row " << r;
    EXPECT_EQ(session->text(8, 1, 80), expected::padded(expected::kDataPathRow));
  }
  ASSERT_TRUE(enter_data_path(*session, ""));
  EXPECT_TRUE(wait_for_endorsement(*session));
}

// Marks add up over attempts in one run: the files mark from "part/" is still there when "nosuch/"
// adds the path mark.
TEST_F(DataLocation, PathFailureAfterAMissingFileShowsBothMarks) {
  fs::remove(data_dir("part") / "UNSTAFF.DAT");
  start();
  ASSERT_NO_FATAL_FAILURE(expect_box_after("part/", kFilesMark));
  ASSERT_NO_FATAL_FAILURE(retry());
  ASSERT_NO_FATAL_FAILURE(expect_box_after("nosuch/", kBothMarks));
}

TEST_F(DataLocation, EscInTheBoxClearsAndEndsTheRunOnEitherRoute) {
  fs::remove(data_dir("part") / "UNSTAFF.DAT");
  // The box is reached by two different failures, and Esc has to leave the same clean end after
  // both.
  const std::tuple<const char*, std::string, Marks> routes[] = {
      {"path route", "nosuch/", kPathMark},
      {"error route", "part/", kFilesMark},
  };
  for (const auto& [name, typed, marks] : routes) {
    SCOPED_TRACE(name);
    start();
    ASSERT_NO_FATAL_FAILURE(expect_box_after(typed, marks));
    session->send("\033");
    ExitStatus st = session->wait_exit(kStepTimeoutMs);
    EXPECT_TRUE(st.exited_with(0)) << st;
    const PtySession& s = *session;
    EXPECT_TRUE(shows(s, expected::blank_screen())) << s.screen_dump();
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.attr(r, c), 0x07) << r << "," << c;
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.cursor(), (Position{1, 1}));
    ASSERT_TRUE(s.modes_now());
    // The terminal settings after the exit must equal those recorded before the program ran.
    EXPECT_EQ(modes_difference(s.modes_before(), *s.modes_now()), "");
  }
}

// The required names are in upper case, so this passes only if the lookup ignores case.
TEST_F(DataLocation, DataFilesWithLowerCaseNamesPass) {
  data_dir("data", true);
  ASSERT_TRUE(fs::exists(dir->path() / "data" / "arapmgt.dat"));
  start();
  ASSERT_TRUE(enter_data_path(*session, "data/"));
  EXPECT_TRUE(wait_for_endorsement(*session));
}

// The directory holds 20051 files here, so the endorsement page is given 30 seconds in place of
// the usual step timeout.
TEST_F(DataLocation, TwentyThousandOtherFilesStillReachTheEndorsementPage) {
  fs::path d = data_dir();
  for (int i = 0; i < 20000; ++i) {
    std::string name = (d / ("OTHER" + std::to_string(i) + ".TXT")).string();
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
    ::close(fd);
  }
  start();
  ASSERT_TRUE(enter_data_path(*session, "data/"));
  EXPECT_TRUE(wait_for_endorsement(*session, 30000));
}

// Terminals send either DEL or BS for the backspace key, and both must act alike. The field starts
// at column 21, so "abc" puts the cursor at column 24; one backspace blanks the c and moves it to
// 23. The erased place shows a blank, not the field's dot.
TEST_F(DataLocation, BackspaceLeavesABlankAndStopsAtTheFieldStart) {
  for (const char* bs : {"\x7f", "\b"}) {
    SCOPED_TRACE(bs[0] == '\b' ? "BS" : "DEL");
    start();
    ASSERT_TRUE(session->send(std::string("abc") + bs));
    Screen one_back = expected::data_path_typed("ab ");
    ASSERT_TRUE(session->wait_until(
        [&] {
          return shows(*session, one_back) && session->cursor() == Position{8, 23};
        },
        kStepTimeoutMs))
        << screen_difference(*session, one_back) << "cursor " << session->cursor();

    // Two characters are left and four backspaces come, so the cursor must stop at column 21 and
    // not run into the text before the field.
    ASSERT_TRUE(session->send(std::string(bs) + bs + bs + bs));  // two too many
    Screen all_back = expected::data_path_typed("   ");
    ASSERT_TRUE(session->wait_until(
        [&] {
          return shows(*session, all_back) && session->cursor() == Position{8, 21};
        },
        kStepTimeoutMs))
        << screen_difference(*session, all_back) << "cursor " << session->cursor();
    EXPECT_TRUE(session->cursor_visible());
  }
}

TEST_F(DataLocation, LongPathRunsOntoTheNextRowsAndStopsAt254Characters) {
  start();
  std::string typed;
  // The alphabet repeats every 26 characters, so each row begins with a different letter: row 9
  // with i (60 leaves 8), row 10 with k (140 leaves 10), row 11 with m (220 leaves 12). A
  // character lost at a row's end would therefore show.
  for (int i = 0; i < 254; ++i) typed += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(session->send(typed + "XYZ"));  // the last three find no room

  // The 254 characters split into 60 on row 8, 80 each on rows 9 and 10, and 34 on row 11, which
  // puts the cursor at column 35.
  Screen want = expected::data_path_typed(typed.substr(0, 60));  // columns 21-80
  expected::put(want, 9, 1, typed.substr(60, 80));
  expected::put(want, 10, 1, typed.substr(140, 80));
  expected::put(want, 11, 1, typed.substr(220));  // columns 1-34
  ASSERT_TRUE(session->wait_until(
      [&] {
        return shows(*session, want) && session->cursor() == Position{11, 35};
      },
      kStepTimeoutMs))
      << screen_difference(*session, want) << "cursor " << session->cursor();
  EXPECT_TRUE(session->cursor_visible());

  // Its data file names are longer than a host name may be: refused, so no mark.
  ASSERT_TRUE(session->send("\r"));
  EXPECT_TRUE(wait_for_screen(*session, expected::with_box(want, kNoMark)));
}

// Size, times and mode of every entry, to tell whether anything was touched.
using Snapshot = std::map<std::string, std::tuple<off_t, long, long, long, long, mode_t>>;

// Keys are paths relative to d, so added, removed and renamed entries show up as well as altered
// ones. Access times are left out, because reading the files is allowed. An entry that lstat
// cannot read is skipped.
Snapshot snapshot(const fs::path& d) {
  Snapshot out;
  for (const auto& e : fs::recursive_directory_iterator(d)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    out[fs::relative(e.path(), d).string()] = {st.st_size,        st.st_mtim.tv_sec,  st.st_mtim.tv_nsec,
                                               st.st_ctim.tv_sec, st.st_ctim.tv_nsec, st.st_mode};
  }
  return out;
}

// Each file can be locked for writing from here: nobody holds it.
void expect_no_file_locked(const fs::path& d) {
  for (std::string_view name : required_data_files()) {
    std::string file = (d / name).string();
    // A write lock needs a descriptor open for writing, even though nothing is written.
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << file << ": " << std::strerror(errno);
    // Zero start and length cover the whole file, and an open file description lock requires the
    // zeroed l_pid.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_OFD_SETLK does not wait: it fails at once if another open file description or process
    // holds a conflicting lock. Closing the descriptor gives the lock up again.
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0) << name << " is locked: " << std::strerror(errno);
    ::close(fd);
  }
}

TEST_F(DataLocation, CheckChangesNoFileAndLeavesNoneLocked) {
  fs::path d = data_dir();
  // Taken after the files are made and before the program starts, so any difference at the end
  // comes from the run. The lock test in between alters neither size, mode nor the recorded times.
  const Snapshot before = snapshot(dir->path());
  start();
  ASSERT_TRUE(enter_data_path(*session, "data/"));
  ASSERT_TRUE(wait_for_endorsement(*session));
  expect_no_file_locked(d);  // while the program still runs

  session->send("\033");
  EXPECT_TRUE(session->wait_exit(kStepTimeoutMs).exited_with(0));
  EXPECT_EQ(snapshot(dir->path()), before);
  // Checked again after the exit.
  expect_no_file_locked(d);
}

}  // namespace
}  // namespace corvelle::e2e
