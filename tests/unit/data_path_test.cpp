// The data path entry, the directory probe, the required-files check and
// the recovery box, on the in-memory host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/error_numbers.hpp"
#include "console/screen.hpp"
#include "datapath/data_location.hpp"
#include "datapath/dir_search.hpp"
#include "datapath/entry.hpp"
#include "datapath/required_files.hpp"
#include "dos/dos_codes.hpp"
#include "program_harness.hpp"

namespace corvelle {
namespace {

using testing::ProgramRun;
using testing::TestRuntime;

// In the table below path_not_found is the one code that stops a candidate; every row that passes
// ends in no_more_files, even the one for the empty directory.
struct ProbeCase {
  const char* name;
  std::string typed;
  bool passes;   // the probe lets the candidate on
  DosCode code;  // the probe's final code
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, TellsAMissingDirectoryFromEveryOtherOutcome) {
  TestRuntime t;
  t.files.add_file("sim/ARAPMGT.DAT");
  t.files.add_file("sim/BAL0.DAT");
  t.files.add_dir("sim/sub");
  t.files.add_dir("empty");
  t.files.add_file("top.txt");
  t.tty.type(GetParam().typed + "\r");
  DataLocation loc;
  EXPECT_EQ(data_path_entry(t.rt, loc), GetParam().passes);
  // The code is no_more_files even for sim/, which holds files: the probe walks its search to the
  // end and does not stop at the first match.
  EXPECT_EQ(loc.probe_code, GetParam().code);
  EXPECT_EQ(loc.candidate, GetParam().typed);
  // No separator is put in: "sim" gives "sim*.*", which looks in the starting directory for names
  // beginning with sim, not inside sim. That is why the row without a closing separator passes.
  EXPECT_EQ(loc.pattern, GetParam().typed + "*.*");
  EXPECT_EQ(loc.found_name.size(), kFoundNameLength);
  EXPECT_EQ(error_value(last_error(t.rt.err)), 0);  // the probe raises nothing
}

// The drive letter has no special meaning here: E: is looked for as a directory of that name, none
// was added, and so the path ends as a missing one.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Probe,
    ::testing::Values(ProbeCase{"Present", "sim/", true, dos::no_more_files},
                      ProbeCase{"BackslashAndOtherCase", "SIM\\", true, dos::no_more_files},
                      ProbeCase{"Missing", "nosuch/", false, dos::path_not_found},
                      ProbeCase{"MissingDeeper", "nosuch/deeper/", false, dos::path_not_found},
                      ProbeCase{"PresentButEmpty", "empty/", true, dos::no_more_files},
                      ProbeCase{"WithoutClosingSeparator", "sim", true, dos::no_more_files},
                      ProbeCase{"Empty", "", true, dos::no_more_files},
                      ProbeCase{"DriveLetter", "E:\\PATH\\", false, dos::path_not_found}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Probe, TheFieldIsReadAtRow8Column21AndTheCursorMovesToTheNextRow) {
  TestRuntime t;
  t.tty.type("ab\r");
  DataLocation loc;
  data_path_entry(t.rt, loc);
  // The string counts from 0 and the screen from 1, so index 19 is column 20, a blank, and the
  // typed "ab" stands in columns 21 and 22.
  EXPECT_EQ(t.row_text(8).substr(19, 3), " ab");
  EXPECT_EQ(t.row(), 9);
  EXPECT_EQ(t.col(), 1);
  EXPECT_FALSE(t.rt.con.screen.cursor_shown);
}

TEST(Probe, TheResultCodeIsResetAtEveryEntry) {
  TestRuntime t;
  t.tty.type("nosuch/\r");
  DataLocation loc;
  // A leftover code must not survive into the next entry, or an old outcome would be taken for the
  // new one.
  loc.probe_code = DosCode{99};
  data_path_entry(t.rt, loc);
  EXPECT_EQ(loc.probe_code, dos::path_not_found);
}

TEST(DirectorySearch, WalksEveryNameIntoTheBufferAndLeavesThePattern) {
  TestRuntime t;
  t.files.add_file("d/ONE.DAT");
  t.files.add_file("d/two.dat");
  t.files.add_file("d/a-much-longer-name.text");
  DirSearch search;
  std::string pattern = "d/*.*";
  // The x filling makes stale bytes visible: behind each name the rest of the 64 must be blanks,
  // so a shorter name keeps nothing of a longer one before it.
  std::string buffer(64, 'x');
  DosCode code = DosCode{0xFF};
  code = find_first(t.files, search, pattern, buffer);
  EXPECT_EQ(pattern, "d/*.*");
  int found = 0;
  while (code == dos::ok) {
    ++found;
    EXPECT_EQ(buffer.size(), 64u);
    auto end = buffer.find(' ');
    ASSERT_NE(end, std::string::npos);
    // A short name has at most 8 + 1 + 3 = 12 characters, so the long host name has to come back
    // shortened.
    EXPECT_LE(end, 12u);
    EXPECT_EQ(buffer.substr(end), std::string(64 - end, ' '));
    code = find_next(t.files, search, buffer);
  }
  EXPECT_EQ(found, 3);
  EXPECT_EQ(code, dos::no_more_files);
}

TEST(DirectorySearch, EachStateCarriesItsOwnSearch) {
  // The transfer area belongs to the routine's state, not to the program:
  // two searches in turn each walk their own directory.
  TestRuntime t;
  t.files.add_file("a/ONE.DAT");
  t.files.add_file("a/TWO.DAT");
  t.files.add_file("b/THREE.DAT");
  t.files.add_file("b/FOUR.DAT");
  DirSearch first, second;
  std::string pa = "a/*.*", pb = "b/*.*";
  std::string ba(12, ' '), bb(12, ' ');
  DosCode ca, cb;
  std::vector<std::string> in_a, in_b;
  ca = find_first(t.files, first, pa, ba);
  cb = find_first(t.files, second, pb, bb);
  // The two searches advance in turn, so a transfer area shared between them would make one
  // find_next go on with the other's directory.
  while (ca == dos::ok || cb == dos::ok) {
    if (ca == dos::ok) {
      in_a.push_back(ba.substr(0, ba.find(' ')));
      ca = find_next(t.files, first, ba);
    }
    if (cb == dos::ok) {
      in_b.push_back(bb.substr(0, bb.find(' ')));
      cb = find_next(t.files, second, bb);
    }
  }
  std::sort(in_a.begin(), in_a.end());
  std::sort(in_b.begin(), in_b.end());
  EXPECT_EQ(in_a, (std::vector<std::string>{"ONE.DAT", "TWO.DAT"}));
  EXPECT_EQ(in_b, (std::vector<std::string>{"FOUR.DAT", "THREE.DAT"}));
}

// A failed search neither overwrites the buffer nor pads it with blanks; the caller still has what
// it held before.
TEST(DirectorySearch, AFailureLeavesTheBufferAlone) {
  TestRuntime t;
  DirSearch search;
  std::string pattern = "gone/*.*";
  std::string buffer = "unchanged";
  DosCode code = DosCode{0xFF};
  code = find_first(t.files, search, pattern, buffer);
  EXPECT_EQ(code, dos::path_not_found);
  EXPECT_EQ(buffer, "unchanged");
}

// The buffer is never grown to fit a name. With no room at all the match is still reported as ok.
TEST(DirectorySearch, AnEmptyBufferStaysEmpty) {
  TestRuntime t;
  t.files.add_file("d/ONE.DAT");
  DirSearch search;
  std::string pattern = "d/*.*";
  std::string buffer;
  DosCode code = DosCode{0xFF};
  code = find_first(t.files, search, pattern, buffer);
  EXPECT_EQ(code, dos::ok);
  EXPECT_EQ(buffer, "");
}

// The check opens the files for writing too, yet must not change them: no write is recorded, the
// contents stay, and each handle is closed again.
TEST(RequiredFiles, AllPresentPassesAndLeavesNothingOpen) {
  TestRuntime t;
  for (auto name : required_file_table()) t.files.add_file("data/" + std::string(name), "keep");
  DataLocation loc;
  loc.candidate = "data/";
  required_files_check(t.rt, loc);
  EXPECT_EQ(loc.data_path, "data/");
  EXPECT_EQ(t.files.open_handles(), 0);
  EXPECT_TRUE(t.files.write_sizes().empty());
  EXPECT_EQ(t.files.contents("data/ARAPMGT.DAT"), "keep");
  EXPECT_EQ(t.files.last_access(), 0x12);  // read and write, nobody else
}

TEST(RequiredFiles, TheFirstMissingFileRaises16AndTheRestAreNotTried) {
  TestRuntime t;
  // Armed before the check, the trap lets the test catch the raised error as a TrappedError, while
  // last_error keeps its number.
  arm_trap(t.rt.err);
  for (auto name : required_file_table())
    if (name != "UNSTAFF.DAT") t.files.add_file("data/" + std::string(name));
  DataLocation loc;
  loc.candidate = "data/";
  EXPECT_THROW(required_files_check(t.rt, loc), TrappedError);
  EXPECT_EQ(last_error(t.rt.err), err::file_not_found);
  EXPECT_EQ(t.files.open_handles(), 0);
}

// The file exists but cannot be opened for writing, so the error is file_refused and not
// file_not_found. The recovery box relies on that difference for its marks.
TEST(RequiredFiles, AReadOnlyFileIsRefusedWith21) {
  TestRuntime t;
  arm_trap(t.rt.err);
  for (auto name : required_file_table())
    t.files.add_file("data/" + std::string(name), "", name == "PRORAT.DAT");
  DataLocation loc;
  loc.candidate = "data/";
  EXPECT_THROW(required_files_check(t.rt, loc), TrappedError);
  EXPECT_EQ(last_error(t.rt.err), err::file_refused);
}

// No file exists here, so the check fails, yet data_path already holds the candidate: it is set
// before the failure and exactly as typed, with no separator added.
TEST(RequiredFiles, TheDataPathIsSetEvenWhenTheCheckFails) {
  TestRuntime t;
  arm_trap(t.rt.err);
  DataLocation loc;
  loc.candidate = "sim";
  EXPECT_THROW(required_files_check(t.rt, loc), TrappedError);
  EXPECT_EQ(loc.data_path, "sim");
}

// Case is ignored in both parts of the name: "Data/" finds the directory data, and the table's
// upper-case names find the lower-case files.
TEST(RequiredFiles, ALowerCaseDirectoryFromAnotherSystemPasses) {
  TestRuntime t;
  for (auto name : required_file_table()) {
    std::string lower(name);
    // tolower is undefined for a negative char, hence the cast to unsigned char first.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    t.files.add_file("data/" + lower);
  }
  DataLocation loc;
  loc.candidate = "Data/";
  EXPECT_NO_THROW(required_files_check(t.rt, loc));
}

// The whole program: the box's marks for each route.
struct BoxCase {
  const char* name;
  std::string typed;
  // Both are false when the box comes up for some other error, such as a refused file.
  bool path_mark, files_mark;
};

class RecoveryBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(RecoveryBox, ShowsTheMarksOfItsRoute) {
  ProgramRun p;
  p.add_data_files("good/");
  // The refusal must come before any missing file, or the files mark would show. This works as
  // long as ARAPMGT.DAT is the first name the check opens, since bad/ holds nothing else.
  p.files.add_file("bad/ARAPMGT.DAT", "", true);
  p.files.add_dir("empty");
  p.tty.type("\r" + GetParam().typed + "\r");
  p.run();  // the script ends in the box: the terminal is gone
  ASSERT_TRUE(p.box_shown()) << p.row_text(9);
  EXPECT_EQ(p.path_mark(), GetParam().path_mark);
  EXPECT_EQ(p.files_mark(), GetParam().files_mark);
}

// "good" passes the probe as "good*.*", but the file names are then joined straight to it, as in
// "goodARAPMGT.DAT", which does not exist. So the box marks the files and not the path.
INSTANTIATE_TEST_SUITE_P(Routes, RecoveryBox,
                         ::testing::Values(BoxCase{"MissingDirectory", "nosuch/", true, false},
                                           BoxCase{"MissingFile", "empty/", false, true},
                                           BoxCase{"NoClosingSeparator", "good", false, true},
                                           BoxCase{"ReadOnlyFile", "bad/", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecoveryBoxRoutes, APathFailureAfterAMissingFileShowsBothMarks) {
  ProgramRun p;
  p.files.add_dir("empty");
  // After the first page, empty/ brings the box for a missing file, Enter leaves it, and nosuch/
  // brings it again. The probe raises no error of its own, so the earlier file_not_found is still
  // the last error and its mark stays.
  p.tty.type("\rempty/\r\rnosuch/\r");
  p.run();
  EXPECT_TRUE(p.path_mark());
  EXPECT_TRUE(p.files_mark());
  EXPECT_EQ(last_error(p.rt.err), err::file_not_found);
}

TEST(RecoveryBoxRoutes, EnterBringsBackTheDottedFieldAndTheCursorAtColumn21) {
  ProgramRun p;
  p.tty.type("\rnosuch/\r\r");
  p.run();
  EXPECT_EQ(p.row_text(8),
            "║    Data path:     ............................... E:\\PATH\\            ║       ");
  // The frame character takes three bytes in UTF-8, so substr(0, 3) is column 1 alone. The rows
  // the box covered must have their frame back.
  for (int r = 9; r <= 17; ++r) EXPECT_EQ(p.row_text(r).substr(0, 3), "║") << r;
  EXPECT_EQ(p.row_text(9).find("┌"), std::string::npos);
  EXPECT_EQ(p.row(), 8);
  EXPECT_EQ(p.col(), 21);
  EXPECT_TRUE(p.rt.con.screen.cursor_shown);
  EXPECT_FALSE(p.rt.err.handling);
}

TEST(RecoveryBoxRoutes, EscInTheBoxClearsTheScreenAndEnds) {
  ProgramRun p;
  p.tty.type("\rnosuch/\r\x1b");
  p.tty.type_at(500, "");
  p.run();
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.row_text(9), std::string(80, ' '));
  EXPECT_EQ(p.row(), 1);
  EXPECT_EQ(p.col(), 1);
  EXPECT_TRUE(p.rt.con.screen.cursor_shown);
}

// Each round takes two Enters, one to send the path and one to leave the box. After 30 failures a
// good path must still carry the run on to the next module.
TEST(RecoveryBoxRoutes, TheRetryCycleHasNoBound) {
  ProgramRun p;
  p.add_data_files("data/");
  p.add_next_module();
  std::string keys = "\r";
  for (int i = 0; i < 30; ++i) keys += "nosuch/\r\r";
  keys += "data/\r\r";
  p.tty.type(keys);
  p.run();
  EXPECT_TRUE(p.process.replaced);
  EXPECT_EQ(p.files.contents("data/PRORAT.DAT").size(), 55u);
}

}  // namespace
}  // namespace corvelle
