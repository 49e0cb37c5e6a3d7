#include "console/file_table.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "console/error_numbers.hpp"
#include "console/errors.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "console_harness.hpp"
#include "dos/dos_codes.hpp"

namespace corvelle {
namespace {

using Call = host::Call;
using Sizes = std::vector<std::size_t>;

struct FileTableTest : ::testing::Test {
  testing::TestRuntime t;
  Runtime& rt = t.rt;
  TempFiles& files = t.files;

  FileTableTest() {
    arm_trap(rt.err);
    files.add_dir("DATA");
  }

  // The number of the error that f raises, 0 for none; the trap is left
  // ready for the next one.
  template <class F>
  ErrorNumber error_of(F f) {
    try {
      f();
    } catch (const TrappedError& e) {
      resume(rt.err);
      return e.number;
    }
    return err::none;
  }

  ErrorNumber open(std::string_view name, std::string_view mode, std::int16_t number = 1) {
    return error_of([&] { open_file(rt.files, name, mode, number, 128, 1); });
  }
  ErrorNumber close(std::int16_t number) {
    return error_of([&] { close_file(rt.files, number); });
  }
  ErrorNumber print(std::int16_t number, std::string_view bytes) {
    return error_of([&] {
      select_output(rt.files, number);
      print_text(rt, bytes);
      select_output(rt.files, -1);
    });
  }
};

TEST_F(FileTableTest, OpenInEveryModeAndEveryRefusal) {
  struct Case {
    const char* what;
    std::string name;
    const char* mode;
    std::function<void(TempFiles&)> setup;
    ErrorNumber error;
    bool exists_after;
    std::string contents_after;
  };
  auto present = [](TempFiles& f) { f.add_file("DATA/F.DAT", "old"); };
  auto read_only = [](TempFiles& f) { f.add_file("DATA/F.DAT", "old", true); };
  auto locked = [](TempFiles& f) {
    f.add_file("DATA/F.DAT", "old");
    f.lock_elsewhere("DATA/F.DAT");
  };
  auto none = [](TempFiles&) {};
  // Every open of the name fails: R and A first try the name as it is.
  auto create_refused = [](TempFiles& f) { f.faults.add({Call::open, 1, ENOSPC, {}, true, "F.DAT"}); };
  auto open_fails = [](int error) {
    return [=](TempFiles& f) {
      f.add_file("DATA/F.DAT", "old");
      f.faults.fail(Call::open, error, 1, "F.DAT");
    };
  };
  const std::string kName = "DATA\\F.DAT";
  const std::string kLong = "DATA\\" + std::string(296, 'X');  // 301 bytes
  const Case cases[] = {
      {"I of a present file", kName, "I", present, err::none, true, "old"},
      {"R of a present file keeps it", kName, "R", present, err::none, true, "old"},
      {"O empties a present file", kName, "O", present, err::none, true, ""},
      {"A of a present file keeps it", kName, "A", present, err::none, true, "old"},
      {"lower-case i", kName, "i", present, err::none, true, "old"},
      {"lower-case o", kName, "o", present, err::none, true, ""},
      {"I of a missing file", kName, "I", none, err::file_not_found, false, ""},
      {"R of a missing file creates it", kName, "R", none, err::none, true, ""},
      {"A of a missing file creates it", kName, "A", none, err::none, true, ""},
      {"O of a missing file creates it", kName, "O", none, err::none, true, ""},
      {"R whose creation fails", kName, "R", create_refused, err::file_refused, false, ""},
      {"A whose creation fails", kName, "A", create_refused, err::file_refused, false, ""},
      {"O whose creation fails", kName, "O", create_refused, err::file_refused, false, ""},
      {"case-blind name", "data\\f.dat", "I", present, err::none, true, "old"},
      {"I of a read-only file", kName, "I", read_only, err::file_refused, true, "old"},
      {"R of a read-only file", kName, "R", read_only, err::file_refused, true, "old"},
      {"O of a read-only file", kName, "O", read_only, err::file_refused, true, "old"},
      {"I of a file locked elsewhere", kName, "I", locked, err::file_refused, true, "old"},
      {"I in a missing directory", "NOSUCH\\F.DAT", "I", none, err::file_refused, false, ""},
      {"R in a missing directory", "NOSUCH\\F.DAT", "R", none, err::file_refused, false, ""},
      {"I of a directory", "DATA", "I", none, err::file_refused, true, ""},
      {"I refused: too many open files", kName, "I", open_fails(EMFILE), err::file_refused, true, "old"},
      {"I refused: I/O error", kName, "I", open_fails(EIO), err::file_refused, true, "old"},
      {"I refused: path not found", kName, "I", open_fails(ENOTDIR), err::file_refused, true, "old"},
      {"empty mode", kName, "", present, err::bad_file_mode, true, "old"},
      {"two letters", kName, "II", present, err::bad_file_mode, true, "old"},
      {"another letter", kName, "B", present, err::bad_file_mode, true, "old"},
      {"bad mode checked before the host", kName, "X", none, err::bad_file_mode, false, ""},
      {"long name in I", kLong, "I", none, err::file_refused, false, ""},
      {"long name in R", kLong, "R", none, err::file_refused, false, ""},
      {"long name in A", kLong, "A", none, err::file_refused, false, ""},
      {"long name in O", kLong, "O", none, err::file_refused, false, ""},
  };
  for (const auto& c : cases) {
    testing::TestRuntime r;
    arm_trap(r.rt.err);
    r.files.add_dir("DATA");
    c.setup(r.files);
    ErrorNumber error = err::none;
    try {
      open_file(r.rt.files, c.name, c.mode, 1, 128, 1);
    } catch (const TrappedError& e) {
      error = e.number;
    }
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(open_file_count(r.rt.files), c.error == err::none ? 1 : 0) << c.what;
    EXPECT_EQ(r.files.open_handles(), c.error == err::none ? 1 : 0) << c.what;
    std::string host = c.name == kLong ? std::string("DATA/") + std::string(296, 'X') : "DATA/F.DAT";
    if (c.name == "DATA") host = "DATA";
    EXPECT_EQ(r.files.exists(host), c.exists_after) << c.what;
    if (c.exists_after && host != "DATA") {
      EXPECT_EQ(r.files.contents(host), c.contents_after) << c.what;
    }
  }
}

TEST_F(FileTableTest, ChecksComeInTheOrderTenNineSeven) {
  for (int n = 1; n <= kFileSlots; ++n) ASSERT_EQ(open("DATA\\F" + std::to_string(n), "O", n), err::none);
  EXPECT_EQ(open("DATA\\NEW", "X", 1), err::too_many_files);  // full beats open number and mode
  ASSERT_EQ(close(20), err::none);
  EXPECT_EQ(open("DATA\\OTHER", "X", 1), err::file_already_open);  // open number beats mode
  EXPECT_EQ(open("DATA\\OTHER", "X", 20), err::bad_file_mode);
  EXPECT_EQ(open("DATA\\OTHER", "O", 20), err::none);
}

TEST_F(FileTableTest, AccessByteCarriesTheSharingCode) {
  files.add_file("DATA/F.DAT");
  ASSERT_EQ(open("DATA\\F.DAT", "I"), err::none);
  EXPECT_EQ(files.last_access(), 0x12);
  ASSERT_EQ(close(1), err::none);
  files.version = 2;  // before version 3 there is no sharing field
  ASSERT_EQ(open("DATA\\F.DAT", "I"), err::none);
  EXPECT_EQ(files.last_access(), 0x02);
}

TEST_F(FileTableTest, TheSharingLockKeepsASecondOpenOut) {
  files.add_file("DATA/F.DAT");
  ASSERT_EQ(open("DATA\\F.DAT", "I", 1), err::none);
  EXPECT_EQ(open("DATA\\F.DAT", "I", 2), err::file_refused);
  ASSERT_EQ(close(1), err::none);
  EXPECT_EQ(open("DATA\\F.DAT", "I", 2), err::none);
}

TEST_F(FileTableTest, RecordLengthBufferGoesOutWhenFullAndAnotherByteArrives) {
  ASSERT_EQ(open("DATA\\F.DAT", "O"), err::none);
  ASSERT_EQ(print(1, std::string(128, 'a')), err::none);
  EXPECT_EQ(files.write_sizes(), Sizes{}) << "a full buffer waits";
  ASSERT_EQ(print(1, "b"), err::none);
  EXPECT_EQ(files.write_sizes(), Sizes{128});
  ASSERT_EQ(print(1, std::string(300, 'c')), err::none);
  EXPECT_EQ(files.write_sizes(), (Sizes{128, 128, 128}));
  ASSERT_EQ(close(1), err::none);
  EXPECT_EQ(files.write_sizes(), (Sizes{128, 128, 128, 45}));
  EXPECT_EQ(files.contents("DATA/F.DAT"), std::string(128, 'a') + "b" + std::string(300, 'c'));
}

TEST_F(FileTableTest, ExactlyOneRecordIsWrittenOnceAtClose) {
  ASSERT_EQ(open("DATA\\F.DAT", "O"), err::none);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(print(1, "x"), err::none);
  EXPECT_EQ(files.write_sizes(), Sizes{});
  ASSERT_EQ(close(1), err::none);
  EXPECT_EQ(files.write_sizes(), Sizes{128});
  EXPECT_EQ(files.contents("DATA/F.DAT"), std::string(128, 'x'));
}

TEST_F(FileTableTest, NewLineOnAFileIsCrLf) {
  ASSERT_EQ(open("DATA\\F.DAT", "O"), err::none);
  select_output(rt.files, 1);
  print_text(rt, "1,2");
  print_char(rt, 13);
  print_char(rt, 8);
  select_output(rt.files, -1);
  ASSERT_EQ(close(1), err::none);
  EXPECT_EQ(files.contents("DATA/F.DAT"), "1,2\r\n\b");
}

TEST_F(FileTableTest, AppendWritesAfterTheOldBytes) {
  files.add_file("DATA/F.DAT", "old");
  ASSERT_EQ(open("DATA\\F.DAT", "a"), err::none);
  ASSERT_EQ(print(1, "+new"), err::none);
  ASSERT_EQ(close(1), err::none);
  EXPECT_EQ(files.contents("DATA/F.DAT"), "old+new");
}

TEST_F(FileTableTest, WriteFailuresAtCloseAndAtPrint) {
  struct Case {
    const char* what;
    int host_error;  // at the write; ENOSPC after `stored` bytes
    std::size_t stored;
    bool at_close;  // else at the print that finds the buffer full
    ErrorNumber error;
    std::string contents;
  };
  const Case cases[] = {
      {"refused at close", EIO, 0, true, err::file_refused, ""},
      {"short at close", ENOSPC, 2, true, err::disk_full, "ab"},
      {"refused at print", EACCES, 0, false, err::file_refused, ""},
      {"short at print", ENOSPC, 100, false, err::disk_full, std::string(100, 'a')},
  };
  for (const auto& c : cases) {
    testing::TestRuntime r;
    arm_trap(r.rt.err);
    r.files.add_dir("DATA");
    open_file(r.rt.files, "DATA\\F.DAT", "O", 1, 128, 1);
    select_output(r.rt.files, 1);
    print_text(r.rt, c.at_close ? std::string("abc") : std::string(128, 'a'));
    if (c.host_error == ENOSPC)
      r.files.disk_full_after(c.stored);
    else
      r.files.faults.fail(Call::write, c.host_error);
    ErrorNumber error = err::none;
    try {
      if (c.at_close)
        close_file(r.rt.files, 1);
      else
        print_text(r.rt, "z");
    } catch (const TrappedError& e) {
      error = e.number;
      resume(r.rt.err);
    }
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(r.files.contents("DATA/F.DAT"), c.contents) << c.what;
    if (c.at_close) {
      // The number is free all the same, and the host handle is closed.
      EXPECT_EQ(open_file_count(r.rt.files), 0) << c.what;
      EXPECT_EQ(r.files.open_handles(), 0) << c.what;
      select_output(r.rt.files, -1);
      EXPECT_NO_THROW(open_file(r.rt.files, "DATA\\G.DAT", "O", 1, 128, 1)) << c.what;
    }
  }
}

TEST_F(FileTableTest, CloseAllClosesEveryFileEvenWhenOneFails) {
  ASSERT_EQ(open("DATA\\A", "O", 1), err::none);
  ASSERT_EQ(open("DATA\\B", "O", 2), err::none);
  ASSERT_EQ(open("DATA\\C", "O", 3), err::none);
  for (int n = 1; n <= 3; ++n) ASSERT_EQ(print(n, "x"), err::none);
  files.disk_full_after(0, 2);  // file 2's buffer
  EXPECT_EQ(close(0), err::disk_full);
  EXPECT_EQ(open_file_count(rt.files), 0);
  EXPECT_EQ(files.open_handles(), 0);
  EXPECT_EQ(files.contents("DATA/A"), "x");
  EXPECT_EQ(files.contents("DATA/B"), "");
  EXPECT_EQ(files.contents("DATA/C"), "x");
}

TEST_F(FileTableTest, CloseOfWhatIsNotOpenDoesNothing) {
  EXPECT_EQ(close(0), err::none);
  EXPECT_EQ(close(7), err::none);
  ASSERT_EQ(open("DATA\\A", "O", 1), err::none);
  EXPECT_EQ(close(2), err::none);
  EXPECT_EQ(open_file_count(rt.files), 1);
}

TEST_F(FileTableTest, AFailedHostCloseIsRaised) {
  ASSERT_EQ(open("DATA\\A", "I", 1), err::file_not_found);
  ASSERT_EQ(open("DATA\\A", "R", 1), err::none);
  files.faults.fail(Call::close, EIO, 1, "DATA/A");
  EXPECT_EQ(close(1), err::file_refused);
  EXPECT_EQ(open_file_count(rt.files), 0);
}

TEST_F(FileTableTest, Delete) {
  files.add_file("DATA/GONE.DAT", "x");
  files.add_file("DATA/RO.DAT", "x", true);
  files.add_file("DATA/FAULT.DAT", "x");
  EXPECT_EQ(error_of([&] { delete_file(rt.files, "data\\gone.dat"); }), err::none);
  EXPECT_FALSE(files.exists("DATA/GONE.DAT"));
  EXPECT_EQ(error_of([&] { delete_file(rt.files, "DATA\\GONE.DAT"); }), err::file_refused);
  EXPECT_EQ(error_of([&] { delete_file(rt.files, "DATA\\RO.DAT"); }), err::file_refused);
  EXPECT_EQ(error_of([&] { delete_file(rt.files, "DATA"); }), err::file_refused);
  EXPECT_EQ(error_of([&] { delete_file(rt.files, std::string(300, 'D')); }), err::file_refused);
  files.faults.fail(Call::unlink, EACCES);
  EXPECT_EQ(error_of([&] { delete_file(rt.files, "DATA\\FAULT.DAT"); }), err::file_refused);
  EXPECT_TRUE(files.exists("DATA/FAULT.DAT"));
}

TEST_F(FileTableTest, ChannelSelection) {
  files.add_file("DATA/IN.DAT");
  ASSERT_EQ(open("DATA\\IN.DAT", "I", 1), err::none);
  ASSERT_EQ(open("DATA\\OUT.DAT", "O", 2), err::none);
  ASSERT_EQ(open("DATA\\APP.DAT", "A", 3), err::none);
  ASSERT_EQ(open("DATA\\RND.DAT", "R", 4), err::none);
  struct Case {
    bool output;
    std::int16_t number;
    ErrorNumber error;
  };
  const Case cases[] = {
      {true, -1, err::none},          {true, 2, err::none},           {true, 3, err::none},
      {true, 1, err::bad_file_mode},  {true, 4, err::bad_file_mode},  {true, 9, err::file_not_open},
      {true, 0, err::file_not_open},  {false, -1, err::none},         {false, 1, err::none},
      {false, 2, err::bad_file_mode}, {false, 3, err::bad_file_mode}, {false, 4, err::bad_file_mode},
      {false, 9, err::file_not_open},
  };
  for (const auto& c : cases) {
    rt.files.channels = Channels{};
    ErrorNumber error =
        error_of([&] { c.output ? select_output(rt.files, c.number) : select_input(rt.files, c.number); });
    EXPECT_EQ(error, c.error) << (c.output ? "output " : "input ") << c.number;
    std::int16_t now = c.output ? rt.files.channels.output : rt.files.channels.input;
    EXPECT_EQ(now, error == err::none ? c.number : -1) << (c.output ? "output " : "input ") << c.number;
  }
}

TEST_F(FileTableTest, PrintToAClosedChannelFileIsNotOpen) {
  ASSERT_EQ(open("DATA\\OUT.DAT", "O", 1), err::none);
  select_output(rt.files, 1);
  ASSERT_EQ(close(1), err::none);
  EXPECT_EQ(error_of([&] { write_to_file(rt.files, "x"); }), err::file_not_open);
}

}  // namespace
}  // namespace corvelle
