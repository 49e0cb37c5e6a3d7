// The example next module run whole in-process through the public interface
// (the in-memory terminal typing its keys, the real file layer on a
// temporary directory, the start of the next module answered by the test),
// first clean and then with every failure of every host call it makes: each
// run ends in one of the module's own ways, with no file, slot or
// descriptor left open, and a hand-off only after its file is complete.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "api_rig.hpp"
#include "console/file_table.hpp"
#include "handoff/module_header.hpp"
#include "press_run.hpp"

namespace corvelle {
namespace {

constexpr std::string_view kTable =
    "1,2\r\n3,4\r\n5,6\r\n7,8\r\n9,1\r\n2,3\r\n4,5\r\n6,7\r\n8,9\r\n1,1\r\n2,2\r\n";
const std::string kWritten = "RUN1\r\n96\r\n";

struct Ending {
  int status = -1;
  bool handed_off = false;
  std::string screen;   // every row
  std::string written;  // PRESSRUN.DAT, or "(none)"
  int slots = 0;
  int handles = 0;
};

struct Call {
  host::Call call;
  std::string path;
};

// One whole run; `before` may put faults in place once the directory is set.
Ending run_example(const std::function<void(Rig&)>& before) {
  Rig r;
  r.files.add_file("DATA/PRORAT.DAT", std::string(kTable));
  r.files.add_file("SECOND.CHN", make_module_file("#!the second module"));
  r.tty.type("RUN1\r\rx");  // the last for "Any key ends" when the next module is refused
  before(r);
  Ending e;
  e.status = cv::run_module_on(r.rt, r.start, press_run);
  r.files.faults.watch = nullptr;
  e.handed_off = r.process.replaced;
  for (int row = 1; row <= cv::kScreenRows; ++row) e.screen += r.row(row) + "\n";
  e.written = r.files.exists("DATA/PRESSRUN.DAT") ? r.files.contents("DATA/PRESSRUN.DAT") : "(none)";
  e.slots = open_file_count(r.rt.files);
  e.handles = r.files.open_handles();
  return e;
}

std::vector<int> failures_of(host::Call call) {
  using host::Call;
  switch (call) {
    case Call::open:
      return {ENOENT, EACCES, EMFILE, EIO};
    case Call::read:
    case Call::pread:
      return {EIO};
    case Call::write:
      return {EIO, ENOSPC};
    case Call::close:
    case Call::fsync:
    case Call::lseek:
    case Call::fstat:
      return {EIO};
    case Call::stat:
    case Call::lstat:
    case Call::fstatat:
      return {ENOENT, EACCES, EIO};
    case Call::fdopendir:
      return {EMFILE};
    case Call::readdir:
      return {EIO};
    case Call::ofd_lock:
    case Call::ofd_test:
    case Call::flock:
      return {EAGAIN, ENOLCK};
    default:
      return {};
  }
}

TEST(ExampleFaultSweep, EveryFailureOfEveryHostCallEndsTheRunInOneOfItsOwnWays) {
  std::vector<Call> calls;
  Ending clean = run_example([&](Rig& r) {
    r.files.faults.watch = [&](host::Call c, const char* path) { calls.push_back({c, path ? path : ""}); };
  });
  ASSERT_EQ(clean.status, 0);
  ASSERT_TRUE(clean.handed_off) << clean.screen;
  ASSERT_EQ(clean.written, kWritten);
  ASSERT_NE(clean.screen.find("Proration table sum: 96"), std::string::npos) << clean.screen;
  ASSERT_GT(calls.size(), 10u);

  std::map<host::Call, int> seen;
  int injected = 0, handed_off = 0, refused_next = 0, reported = 0, no_table = 0;
  for (const Call& c : calls) {
    const int nth = ++seen[c.call];
    for (int error : failures_of(c.call)) {
      SCOPED_TRACE(std::string(host::call_name(c.call)) + " #" + std::to_string(nth) + " on " + c.path +
                   ": errno " + std::to_string(error));
      ++injected;
      Ending e = run_example([&](Rig& r) { r.files.faults.fail(c.call, error, nth); });
      EXPECT_EQ(e.status, 0);
      EXPECT_EQ(e.slots, 0) << e.screen;
      EXPECT_EQ(e.handles, 0) << e.screen;
      const bool report = e.screen.find("Run-time error #") != std::string::npos;
      const bool refused = e.screen.find("No next module (error ") != std::string::npos;
      const bool without_table = e.screen.find("No proration table.") != std::string::npos;
      if (without_table) ++no_table;
      if (e.handed_off) {
        ++handed_off;
        EXPECT_EQ(e.written, without_table ? "RUN1\r\n-1\r\n" : kWritten)
            << "handed on before its file was complete";
      } else if (refused) {
        ++refused_next;
        EXPECT_TRUE(e.screen.find("(error 16)") != std::string::npos ||
                    e.screen.find("(error 17)") != std::string::npos)
            << e.screen;
      } else {
        ++reported;
        EXPECT_TRUE(report) << "an ending of none of the module's ways\n" << e.screen;
        EXPECT_TRUE(e.screen.find("#21 ") != std::string::npos || e.screen.find("#12 ") != std::string::npos)
            << e.screen;
      }
    }
  }
  std::printf(
      "[ sweep    ] the example: %zu calls, %d faults: %d handed on, %d without a next module, "
      "%d error reports, %d without the table\n",
      calls.size(), injected, handed_off, refused_next, reported, no_table);
  EXPECT_GT(refused_next, 0);
  EXPECT_GT(reported, 0);
  EXPECT_GT(no_table, 0);
}

}  // namespace
}  // namespace corvelle
