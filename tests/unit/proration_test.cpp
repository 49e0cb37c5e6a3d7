// The proration table: the drawing rule on scripted values, the bytes of
// PRORAT.DAT, and the file left by each failing step.
#include <gtest/gtest.h>

#include <cerrno>

#include <cmath>
#include <string>
#include <vector>

#include "console/error_numbers.hpp"
#include "console/errors.hpp"
#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "console_harness.hpp"
#include "dos/dos_codes.hpp"
#include "prorate/proration.hpp"

namespace corvelle {
namespace {

using testing::TestRuntime;

// Values that give these digits, counting how many were taken.
struct Script {
  // Taken strictly in order; at() throws std::out_of_range when a pass asks for more than the
  // script holds.
  std::vector<double> values;
  std::size_t taken = 0;
  double operator()() { return values.at(taken++); }
};

// Each digit becomes the middle of its tenth, so rounding cannot push it into a neighbour: 3 gives
// 0.35, which times ten truncates to 3.
Script digits(std::vector<int> ds) {
  Script s;
  for (int d : ds) s.values.push_back((d + 0.5) / 10.0);
  return s;
}

std::vector<int> nines(int n) { return std::vector<int>(static_cast<std::size_t>(n), 9); }

// Builds the expected bytes from the table: five per pair, 55 for eleven pairs. Each number
// becomes one character, so this holds only for 0 to 9.
std::string file_of(const ProrationTable& t) {
  std::string out;
  for (int i = 0; i < kProrationPairs; ++i) {
    out += static_cast<char>('0' + static_cast<int>(t.first[i]));
    out += ',';
    out += static_cast<char>('0' + static_cast<int>(t.second[i]));
    out += "\r\n";
  }
  return out;
}

// Eleven pairs need 22 values when no zero turns up, and each rejected value adds one. For {5, 0,
// 6, 7} the 5 and the 0 are both dropped, pair 1 becomes 6 and 7, and the count is 4 + 20 = 24. A
// zero first digit costs only itself: {0, 3, 4} takes 3 + 20 = 23.
TEST(ProrationDraw, ZerosAreDrawnAgainAndASecondZeroDropsTheFirstDigit) {
  struct Case {
    const char* what;
    std::vector<int> head;  // the script's start; nines follow
    float first, second;    // pair 1
    std::size_t taken;      // values one pass consumes
  };
  const Case cases[] = {
      {"no zero", {3, 4}, 3, 4, 22},
      {"zero first digit", {0, 3, 4}, 3, 4, 23},
      {"two zero first digits", {0, 0, 5, 1}, 5, 1, 24},
      {"zero second digit", {5, 0, 6, 7}, 6, 7, 24},
      {"zero second, then zero first", {5, 0, 0, 2, 8}, 2, 8, 25},
      {"zero second twice", {5, 0, 6, 0, 1, 1}, 1, 1, 26},
  };
  for (const auto& c : cases) {
    TestRuntime t;
    Script s = digits(c.head);
    // The other ten pairs need 20 values; the surplus lets a pass that draws too many finish, so
    // the mismatch shows in taken.
    for (int d : nines(40)) s.values.push_back((d + 0.5) / 10.0);
    ProrationTable table;
    // std::ref lets the draw advance s itself; with a copy s.taken would stay 0.
    draw_proration_table(t.rt, table, std::ref(s));
    EXPECT_EQ(table.first[0], c.first) << c.what;
    EXPECT_EQ(table.second[0], c.second) << c.what;
    for (int i = 1; i < kProrationPairs; ++i) {
      EXPECT_EQ(table.first[i], 9.0f) << c.what;
      EXPECT_EQ(table.second[i], 9.0f) << c.what;
    }
    EXPECT_EQ(s.taken, c.taken) << c.what;
  }
}

TEST(ProrationDraw, TheEdgesOfTheRangeGiveZeroAndNine) {
  TestRuntime t;
  Script s;
  // Pair 1 takes 0.0 (rejected), 0.1 and 0.9999999999999999, the largest double below 1, which
  // times ten still truncates to 9. Pair 2 takes 0.0999999 (rejected), 0.1 and the first 0.55. The
  // other nine pairs take 18 more: 3 + 3 + 18 = 24.
  s.values = {0.0, 0.1, 0.9999999999999999, 0.0999999, 0.1};
  for (int i = 0; i < 20; ++i) s.values.push_back(0.55);
  ProrationTable table;
  draw_proration_table(t.rt, table, std::ref(s));
  EXPECT_EQ(table.first[0], 1.0f);  // 0.0 gave 0, redrawn as 1
  EXPECT_EQ(table.second[0], 9.0f);
  EXPECT_EQ(table.first[1], 1.0f);  // 0.0999999 gave 0, redrawn
  EXPECT_EQ(table.second[1], 5.0f);
  EXPECT_EQ(s.taken, 24u);
}

TEST(ProrationDraw, ADigitOutsideSixteenBitsIsAnOverflow) {
  // Times ten, 3276.8 gives 32768 and -3276.9 gives -32769, each just past one end of the 16-bit
  // range; 1e300 is far beyond it and NaN has no integer value.
  for (double v : {3276.8, -3276.9, 1e300, std::nan("")}) {
    TestRuntime t;
    arm_trap(t.rt.err);
    ProrationTable table;
    try {
      draw_proration_table(t.rt, table, [v] { return v; });
      FAIL() << v;
    } catch (const TrappedError& e) {
      EXPECT_EQ(e.number, err::overflow) << v;
    }
  }
  // 3276.7 gives 32767, still a 16-bit number, and is kept as the digit.
  TestRuntime t;
  ProrationTable table;
  draw_proration_table(t.rt, table, [] { return 3276.75; });
  EXPECT_EQ(table.first[0], 32767.0f);
}

// Gives each test a fresh in-memory host with a DATA directory, a new random source and an armed
// trap, so that errors surface as TrappedError.
struct ProrationFile : ::testing::Test {
  TestRuntime t;
  RandomSource random;
  ProrationTable table;
  static constexpr const char* kPath = "DATA/PRORAT.DAT";

  void SetUp() override {
    t.files.add_dir("DATA");
    arm_trap(t.rt.err);
  }
  void write() { write_proration_table(t.rt, "DATA\\", table, random); }
  // The error a failing pass raises.
  ErrorNumber failing_write() {
    try {
      write();
    } catch (const TrappedError& e) {
      return e.number;
    }
    return err::none;
  }
};

TEST_F(ProrationFile, ElevenLinesOfDigitCommaDigitCrLfInOneWrite) {
  t.files.add_file(kPath, std::string(300, 'x'));  // an old, longer file
  write();
  std::string bytes = t.files.contents(kPath);
  ASSERT_EQ(bytes.size(), 55u);
  for (int line = 0; line < 11; ++line) {
    std::string l = bytes.substr(static_cast<std::size_t>(line) * 5, 5);
    EXPECT_GE(l[0], '1');
    EXPECT_LE(l[0], '9');
    EXPECT_EQ(l[1], ',');
    EXPECT_GE(l[2], '1');
    EXPECT_LE(l[2], '9');
    EXPECT_EQ(l.substr(3), "\r\n");
  }
  EXPECT_EQ(bytes, file_of(table));
  // A single entry of 55 means the eleven lines were gathered and handed to the host in one call.
  EXPECT_EQ(t.files.write_sizes(), std::vector<std::size_t>{55});
  EXPECT_EQ(open_file_count(t.rt.files), 0);
  EXPECT_EQ(t.files.open_handles(), 0);
  EXPECT_EQ(t.rt.files.channels.output, -1);
  EXPECT_EQ(error_value(last_error(t.rt.err)), 0);
}

TEST_F(ProrationFile, TheRandomSourceHasAdvancedByEveryValueDrawn) {
  RandomSource counted;
  std::size_t draws = 0;
  ProrationTable expected;
  TestRuntime other;
  // This source has the same fixed start as the fixture's, so both passes see the same values; the
  // lambda counts them, redraws included.
  draw_proration_table(other.rt, expected, [&] {
    ++draws;
    return counted.next();
  });
  write();
  EXPECT_GE(draws, 22u);
  EXPECT_EQ(random, counted);
  EXPECT_EQ(t.files.contents(kPath), file_of(expected));
}

TEST_F(ProrationFile, TwoFreshRunsWriteIdenticalFilesAndASecondPassContinues) {
  write();
  std::string first_pass = t.files.contents(kPath);

  TestRuntime other;
  other.files.add_dir("DATA");
  RandomSource fresh;
  ProrationTable other_table;
  write_proration_table(other.rt, "DATA\\", other_table, fresh);
  EXPECT_EQ(other.files.contents(kPath), first_pass);

  // Copied before the second pass, this holds the state that pass starts from and so can predict
  // its table.
  RandomSource continued = random;
  write();
  std::string second_pass = t.files.contents(kPath);
  EXPECT_NE(second_pass, first_pass);
  ProrationTable expected;
  draw_proration_table(other.rt, expected, [&] { return continued.next(); });
  EXPECT_EQ(second_pass, file_of(expected));
}

TEST_F(ProrationFile, EveryFailingStepKeepsItsErrorAndLeavesTheOldFileWhole) {
  struct Case {
    const char* what;
    host::Call call;
    int host_error;  // at a write: ENOSPC after `stored` bytes
    std::size_t stored;
    int error;
  };
  // Running out of space is expected as error 12 wherever it strikes, the other host errors as 21.
  // The 23 stored bytes end inside the fifth line, since four lines take 20.
  const Case cases[] = {
      {"create refused", host::Call::open, EACCES, 0, 21},
      {"write refused", host::Call::write, EIO, 0, 21},
      {"disk full while writing", host::Call::write, ENOSPC, 23, 12},
      {"flush refused", host::Call::fsync, EIO, 0, 21},
      {"rename refused", host::Call::rename, EACCES, 0, 21},
      {"disk full while flushing", host::Call::fsync, ENOSPC, 0, 12},
  };
  const std::string old = "old table\r\n";
  // A failure must neither damage an existing table nor leave a new one where there was none.
  for (bool had_one : {true, false}) {
    for (const auto& c : cases) {
      TestRuntime r;
      r.files.add_dir("DATA");
      if (had_one) r.files.add_file(kPath, old);
      arm_trap(r.rt.err);
      // A full disk during the write needs a byte budget, because part of the data is stored
      // first; the ENOSPC at fsync is an ordinary injected fault.
      if (c.call == host::Call::write && c.host_error == ENOSPC)
        r.files.disk_full_after(c.stored);
      else
        r.files.faults.fail(c.call, c.host_error, 1, ".tmp");  // the new table's file
      RandomSource rs;
      ProrationTable tbl;
      int error = 0;
      try {
        write_proration_table(r.rt, "DATA\\", tbl, rs);
      } catch (const TrappedError& e) {
        error = error_value(e.number);
      }
      EXPECT_EQ(error, c.error) << c.what;
      EXPECT_EQ(error_value(last_error(r.rt.err)), c.error) << c.what;
      EXPECT_EQ(r.files.exists(kPath), had_one) << c.what;
      EXPECT_EQ(r.files.contents(kPath), had_one ? old : "") << c.what;
      // The table was drawn before the file was touched.
      EXPECT_NE(tbl.first[0], 0.0f) << c.what;
      // A failed write does not roll the source back: the values drawn stay used.
      EXPECT_NE(rs, RandomSource{}) << c.what;
      // File number 1 is free again, the host holds nothing open, and no
      // temporary file is left.
      EXPECT_EQ(open_file_count(r.rt.files), 0) << c.what;
      EXPECT_EQ(r.files.open_handles(), 0) << c.what;
      EXPECT_EQ(r.files.temporary_files(), 0) << c.what;
    }
  }
}

TEST_F(ProrationFile, TheNameIsResolvedOnceExactNameFirst) {
  // Both spellings present: the exact one is replaced, the other untouched.
  t.files.add_file(kPath, "upper");
  t.files.add_file("DATA/prorat.dat", "lower");
  write();
  EXPECT_EQ(t.files.contents(kPath), file_of(table));
  EXPECT_EQ(t.files.contents("DATA/prorat.dat"), "lower");

  // Only another spelling: that file is the one replaced, under its name.
  TestRuntime r;
  // No exact match exists here, so the lookup settles on the name that differs only in case; a new
  // file under kPath would mean it had not.
  r.files.add_file("DATA/Prorat.Dat", "mixed");
  RandomSource rs;
  ProrationTable tbl;
  write_proration_table(r.rt, "DATA\\", tbl, rs);
  EXPECT_EQ(r.files.contents("DATA/Prorat.Dat"), file_of(tbl));
  EXPECT_FALSE(r.files.exists(kPath));
}

TEST_F(ProrationFile, AnEndingInMidPassNeverPutsAPartTableInPlace) {
  t.files.add_file(kPath, "old");
  // Replays by hand the start of a pass and stops after three characters, with the replacement
  // still pending under file number 1.
  open_replacement(t.rt.files, "DATA\\PRORAT.DAT", 1, 128);
  select_output(t.rt.files, 1);
  print_text(t.rt, "1,2");
  select_output(t.rt.files, -1);
  // Called with 0, this also closes the file opened as number 1, and drops the pending replacement
  // instead of renaming it into place.
  close_file(t.rt.files, 0);  // as the end of the run closes
  EXPECT_EQ(t.files.contents(kPath), "old");
  EXPECT_EQ(t.files.temporary_files(), 0);
  EXPECT_EQ(t.files.open_handles(), 0);
}

TEST_F(ProrationFile, APassAfterAFailureUsesFileNumberOneAgain) {
  t.files.disk_full_after(10);
  EXPECT_EQ(failing_write(), err::disk_full);
  resume(t.rt.err);
  write();
  EXPECT_EQ(t.files.contents(kPath).size(), 55u);
}

TEST_F(ProrationFile, TheScreenDoesNotChange) {
  // Flushed first, so that output still pending from the setup is not counted against the pass.
  flush_screen(t.rt);
  Frame before = t.rt.con.screen;
  std::string output = t.tty.output;
  write();
  EXPECT_EQ(t.rt.con.screen, before);
  EXPECT_EQ(t.tty.output, output);
}

}  // namespace
}  // namespace corvelle
