// The widened interface for the next modules through the public headers:
// text and fields read back from the input channel, fixed-length records,
// length, position and seek, keys with a deadline, the field's length limit
// and the directory search, on a real temporary directory with faults at the
// host-call table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "api_rig.hpp"

namespace corvelle {
namespace {

using namespace std::string_literals;

// Everything read_text_line (or read_field) gives from a file of `bytes`,
// until the end of the file; then one read more, which must be 62.
std::vector<std::string> read_all(const std::string& bytes, bool fields, std::int16_t record_length = 128) {
  Rig r;
  r.files.add_file("T.TXT", bytes);
  cv::arm_trap(r.m);
  cv::open_file(r.m, "T.TXT", "I", 3, record_length);
  cv::select_input(r.m, 3);
  std::vector<std::string> got;
  while (!cv::end_of_file(r.m, 3)) got.push_back(fields ? cv::read_field(r.m) : cv::read_text_line(r.m));
  EXPECT_EQ(outcome(r, [&] { cv::read_text_line(r.m); }), "trapped 62");
  return got;
}

TEST(FileReads, LinesEndAtCrLfOrALoneLfAndTheLastMayEndAtTheEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string long_line(300, 'x');
  const Case cases[] = {
      {"CR LF", "ONE\r\nTWO\r\n", {"ONE", "TWO"}},
      {"lone LF", "ONE\nTWO\n", {"ONE", "TWO"}},
      {"mixed", "ONE\r\nTWO\nTHREE\r\n", {"ONE", "TWO", "THREE"}},
      {"last line without an end", "ONE\r\nTWO", {"ONE", "TWO"}},
      {"empty lines", "\r\n\r\nX\r\n\n", {"", "", "X", ""}},
      {"a lone CR is a byte of the line", "A\rB\r\n", {"A\rB"}},
      {"a CR at the very end", "A\r", {"A\r"}},
      {"an empty file", "", {}},
      {"a line longer than the record length", long_line + "\r\nY\r\n", {long_line, "Y"}},
      {"CR LF across two records", std::string(127, 'a') + "\r\nB", {std::string(127, 'a'), "B"}},
      {"the bytes 0, 26 and 255 are data", "\0\x1a\xff\r\n"s, {"\0\x1a\xff"s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(c.bytes, false), c.lines);
    EXPECT_EQ(read_all(c.bytes, false, 1), c.lines) << "read a byte at a time";
  }
}

TEST(FileReads, FieldsEndAtACommaOrTheEndOfTheLine) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"a proration line", "9,3\r\n1,2\r\n", {"9", "3", "1", "2"}},
      {"empty fields", ",,\r\n", {"", "", ""}},
      {"blanks are kept", " a b , c \r\n", {" a b ", " c "}},
      {"no line end at the end", "1,2", {"1", "2"}},
      {"a lone LF", "x,y\nz\n", {"x", "y", "z"}},
      {"a comma at the end of the file", "5,", {"5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(c.bytes, true), c.fields);
  }
}

// What the print operations write is read back exactly, and the end of the
// file comes right after the last line.
TEST(FileReads, WhatThePrintsWroteIsReadBackWithAnExactEnd) {
  Rig r;
  cv::open_file(r.m, "OUT.DAT", "O", 1);
  cv::select_output(r.m, 1);
  for (int i = 0; i < 40; ++i) {
    cv::print_number(r.m, i);
    cv::print_text(r.m, ",");
    cv::print_number(r.m, -i * 7);
    cv::print_char(r.m, 13);
  }
  cv::select_output(r.m, -1);
  cv::close_file(r.m, 1);
  cv::open_file(r.m, "OUT.DAT", "I", 1);
  cv::select_input(r.m, 1);
  for (int i = 0; i < 40; ++i) {
    ASSERT_FALSE(cv::end_of_file(r.m, 1)) << i;
    EXPECT_EQ(cv::read_field(r.m), std::to_string(i));
    EXPECT_EQ(cv::read_field(r.m), std::to_string(-i * 7));
  }
  EXPECT_TRUE(cv::end_of_file(r.m, 1));
  EXPECT_EQ(cv::file_position(r.m, 1), cv::file_length(r.m, 1));
}

TEST(FileReads, TheInputChannelDecidesWhatIsReadAndAClosedOneIsRefused) {
  Rig r;
  r.files.add_file("A.TXT", "from the file\r\n");
  cv::arm_trap(r.m);
  // The keyboard: the line editor.
  r.tty.type("typed\r");
  EXPECT_EQ(cv::read_text_line(r.m), "typed");
  cv::open_file(r.m, "A.TXT", "I", 2);
  cv::select_input(r.m, 2);
  EXPECT_EQ(cv::read_text_line(r.m), "from the file");
  cv::close_file(r.m, 2);
  EXPECT_EQ(outcome(r, [&] { cv::read_text_line(r.m); }), "trapped 22");
  cv::resume(r.m);
  // Its number now belongs to a file being written.
  cv::open_file(r.m, "B.TXT", "O", 2);
  EXPECT_EQ(outcome(r, [&] { cv::read_field(r.m); }), "trapped 7");
  cv::resume(r.m);
  EXPECT_EQ(outcome(r, [&] { cv::end_of_file(r.m, 2); }), "trapped 7");
  cv::resume(r.m);
  EXPECT_EQ(outcome(r, [&] { cv::end_of_file(r.m, 9); }), "trapped 22");
}

TEST(FileRecords, RecordsByNumberWithTheShortLastAndThosePastTheEnd) {
  Rig r;
  r.files.add_file("R.DAT", "AAAABBBBCC");
  cv::arm_trap(r.m);
  cv::open_file(r.m, "R.DAT", "R", 4, 4);
  struct Read {
    std::int64_t n;
    std::string outcome;
    std::string record;
  };
  const Read reads[] = {
      {1, "returned", "AAAA"},      {2, "returned", "BBBB"},         {3, "returned", "CC\0\0"s},
      {4, "returned", "\0\0\0\0"s}, {1000, "returned", "\0\0\0\0"s}, {0, "trapped 63", ""},
      {-1, "trapped 63", ""},       {2147483648, "trapped 63", ""},
  };
  for (const Read& c : reads) {
    SCOPED_TRACE(c.n);
    std::string got;
    EXPECT_EQ(outcome(r, [&] { got = cv::read_record(r.m, 4, c.n); }), c.outcome);
    if (c.outcome == "returned") {
      EXPECT_EQ(got, c.record);
      EXPECT_EQ(cv::file_position(r.m, 4), c.n + 1);
    } else {
      cv::resume(r.m);
    }
  }
  EXPECT_EQ(cv::file_length(r.m, 4), 10);
  // A record past the end lengthens the file, zero bytes in between; a short
  // one is completed with blanks; one too long is refused.
  cv::write_record(r.m, 4, 5, "Z");
  EXPECT_EQ(cv::file_length(r.m, 4), 20);
  cv::write_record(r.m, 4, 2, "bb");
  EXPECT_EQ(outcome(r, [&] { cv::write_record(r.m, 4, 1, "TOOLONG"); }), "trapped 50");
  cv::resume(r.m);
  EXPECT_EQ(outcome(r, [&] { cv::write_record(r.m, 4, 0, "x"); }), "trapped 63");
  cv::resume(r.m);
  // The variants without a number work at the position.
  cv::seek_file(r.m, 4, 1);
  EXPECT_EQ(cv::read_record(r.m, 4), "AAAA");
  EXPECT_EQ(cv::read_record(r.m, 4), "bb  ");
  cv::write_record(r.m, 4, "cc");
  EXPECT_FALSE(cv::end_of_file(r.m, 4));
  EXPECT_EQ(cv::read_record(r.m, 4), "\0\0\0\0"s);
  EXPECT_EQ(cv::read_record(r.m, 4), "Z   ");
  EXPECT_TRUE(cv::end_of_file(r.m, 4));
  cv::close_file(r.m, 4);
  EXPECT_EQ(r.files.contents("R.DAT"), "AAAAbb  cc  \0\0\0\0Z   "s);
  // Only a file in mode R has records.
  cv::open_file(r.m, "R.DAT", "I", 4, 4);
  EXPECT_EQ(outcome(r, [&] { cv::read_record(r.m, 4, 1); }), "trapped 7");
}

TEST(FileRecords, LengthPositionAndSeekOfFilesReadAndWritten) {
  Rig r;
  r.files.add_file("OLD.TXT", "0123456789");
  cv::arm_trap(r.m);
  cv::open_file(r.m, "NEW.TXT", "O", 1);
  cv::select_output(r.m, 1);
  cv::print_text(r.m, "HELLO");
  EXPECT_EQ(cv::file_length(r.m, 1), 5) << "the buffered bytes count";
  EXPECT_EQ(cv::file_position(r.m, 1), 5);
  cv::seek_file(r.m, 1, 0);
  cv::print_text(r.m, "J");
  EXPECT_EQ(cv::file_position(r.m, 1), 1);
  EXPECT_EQ(cv::file_length(r.m, 1), 5);
  EXPECT_EQ(outcome(r, [&] { cv::seek_file(r.m, 1, -1); }), "trapped 63");
  cv::resume(r.m);
  cv::select_output(r.m, -1);
  cv::close_file(r.m, 1);
  EXPECT_EQ(r.files.contents("NEW.TXT"), "JELLO");

  cv::open_file(r.m, "OLD.TXT", "A", 2);
  EXPECT_EQ(cv::file_position(r.m, 2), 10);
  cv::close_file(r.m, 2);
  cv::open_file(r.m, "OLD.TXT", "I", 2, 4);
  cv::select_input(r.m, 2);
  cv::seek_file(r.m, 2, 3);
  EXPECT_EQ(cv::file_position(r.m, 2), 3);
  EXPECT_EQ(cv::read_field(r.m), "3456789");
  EXPECT_EQ(cv::file_position(r.m, 2), 10);
  EXPECT_TRUE(cv::end_of_file(r.m, 2));
  cv::seek_file(r.m, 2, 100);
  EXPECT_TRUE(cv::end_of_file(r.m, 2));
  EXPECT_EQ(outcome(r, [&] { cv::file_length(r.m, 7); }), "trapped 22");
}

// A host that fails under a read, a seek or a write gives the file errors:
// any refusal 21, a write that stores less 12.
TEST(FileRecords, HostFailuresBecomeTheFileErrors) {
  struct Case {
    const char* name;
    host::Call call;
    bool short_write;
    std::function<void(cv::Module&)> act;
    const char* outcome;
  };
  const Case cases[] = {
      {"a line read that fails", host::Call::read, false, [](cv::Module& m) { cv::read_text_line(m); },
       "trapped 21"},
      {"a record read that fails", host::Call::read, false, [](cv::Module& m) { cv::read_record(m, 2, 1); },
       "trapped 21"},
      {"a seek that fails", host::Call::lseek, false, [](cv::Module& m) { cv::read_record(m, 2, 1); },
       "trapped 21"},
      {"a record write that fails", host::Call::write, false,
       [](cv::Module& m) { cv::write_record(m, 2, 1, "abc"); }, "trapped 21"},
      {"a record write that stores less", host::Call::write, true,
       [](cv::Module& m) { cv::write_record(m, 2, 1, "abc"); }, "trapped 12"},
      {"a length that cannot be had", host::Call::fstat, false, [](cv::Module& m) { cv::file_length(m, 2); },
       "trapped 21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.files.add_file("I.TXT", "line\r\n");
    r.files.add_file("R.DAT", "record");
    cv::arm_trap(r.m);
    cv::open_file(r.m, "I.TXT", "I", 1);
    cv::select_input(r.m, 1);
    cv::open_file(r.m, "R.DAT", "R", 2, 8);
    if (c.short_write)
      r.files.disk_full_after(1);
    else
      r.files.faults.fail(c.call, EIO);
    EXPECT_EQ(outcome(r, [&] { c.act(r.m); }), c.outcome);
    if (!c.short_write) {
      EXPECT_EQ(r.files.faults.fired(), 1);
    }
    // The file stays open and usable, and closes cleanly.
    cv::resume(r.m);
    EXPECT_EQ(cv::open_file_count(r.m), 2);
    cv::close_file(r.m, 0);
    EXPECT_EQ(r.files.open_handles(), 0);
  }
}

TEST(Keys, AWaitWithADeadlineGivesTheKeyOrNothingWhenTheTimeHasPassed) {
  struct Case {
    const char* name;
    int typed_at;  // -1: nothing typed
    int within;
    std::string key;
    std::int64_t clock_after;
  };
  const Case cases[] = {
      {"a key typed in time", 40, 100, "k", 40}, {"no key", -1, 100, "", 100},
      {"a key too late", 150, 100, "", 100},     {"already waiting", 0, 100, "k", 0},
      {"a look without waiting", -1, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    if (c.typed_at >= 0) r.tty.type_at(c.typed_at, "k");
    EXPECT_EQ(cv::wait_for_key(r.m, c.within), c.key);
    EXPECT_EQ(r.tty.clock_ms, c.clock_after);
  }
  // A function key comes whole; a negative time is no argument.
  Rig r;
  r.tty.type_at(10, "\x1b[A");
  EXPECT_EQ(cv::wait_for_key(r.m, 500), "\0\x48"s);
  cv::arm_trap(r.m);
  EXPECT_EQ(outcome(r, [&] { cv::wait_for_key(r.m, -1); }), "trapped 20");
  // A terminating signal during the wait ends the run as it does elsewhere.
  Rig ended;
  ended.tty.term_signal = SIGTERM;
  EXPECT_EQ(outcome(ended, [&] { cv::wait_for_key(ended.m, 1000); }),
            "ended " + std::to_string(128 + SIGTERM));
}

TEST(Keys, TheFieldTakesNoMoreThanTheCallerAllows) {
  Rig r;
  cv::set_cursor(r.m, 5, 10);
  r.tty.type("ABCDE\b\bXY\r");
  EXPECT_EQ(cv::read_line(r.m, 3), "AXY");
  EXPECT_EQ(r.row(5).substr(9, 5), "AXY  ");
  EXPECT_EQ(cv::cursor_column(r.m), 13);
  cv::arm_trap(r.m);
  for (std::size_t bad : {std::size_t{0}, cv::kMaxLine + 1}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(outcome(r, [&] { cv::read_line(r.m, bad); }), "trapped 20");
    cv::resume(r.m);
  }
  r.tty.type(std::string(300, 'q') + "\r");
  EXPECT_EQ(cv::read_line(r.m, cv::kMaxLine), std::string(254, 'q'));
}

TEST(Search, FindFirstAndNextListTheDirectoryByPatternAndAttributes) {
  Rig r;
  r.files.add_file("DATA/BAL0.DAT", "12345");
  r.files.add_file("DATA/BAL1.DAT");
  r.files.add_file("DATA/NOTES.TXT");
  r.files.add_file("DATA/.hidden.DAT");
  r.files.add_dir("DATA/SUB.DAT");
  auto names = [&](std::string_view pattern, std::uint8_t attributes) {
    std::set<std::string> found;
    for (auto f = cv::find_first(r.m, pattern, attributes); f; f = cv::find_next(r.m)) found.insert(f->name);
    return found;
  };
  EXPECT_EQ(names("DATA/*.DAT", 0), (std::set<std::string>{"BAL0.DAT", "BAL1.DAT"}));
  EXPECT_EQ(cv::find_code(r.m), 18);
  EXPECT_EQ(names("DATA\\*.DAT", 0x10), (std::set<std::string>{"BAL0.DAT", "BAL1.DAT", "SUB.DAT"}));
  EXPECT_EQ(names("data/bal?.dat", 0), (std::set<std::string>{"BAL0.DAT", "BAL1.DAT"}));
  auto first = cv::find_first(r.m, "DATA/BAL0.DAT", 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 5u);
  EXPECT_EQ(first->attributes & 0x10, 0);
  EXPECT_FALSE(cv::find_first(r.m, "DATA/*.XYZ", 0));
  EXPECT_EQ(cv::find_code(r.m), 18);
  EXPECT_FALSE(cv::find_first(r.m, "NOWHERE/*.*", 0));
  EXPECT_EQ(cv::find_code(r.m), 3);
}

}  // namespace
}  // namespace corvelle
