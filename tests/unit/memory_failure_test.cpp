// String space that runs out: at every allocation of the hand-off and of the
// PRORAT.DAT pass, once or for good. The run ends with error 2 at the request
// that ran out, releases every file, image and slot, and never terminates.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>

#include "allocation_faults.hpp"
#include "console/errors.hpp"
#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "datapath/required_files.hpp"
#include "flow/sequence.hpp"
#include "console_harness.hpp"
#include "handoff/handoff.hpp"
#include "handoff/module_header.hpp"
#include "platform/memory_process.hpp"
#include "program/module_main.hpp"
#include "prorate/proration.hpp"

namespace corvelle {
namespace {

using testing::AllocationFault;
using testing::TestRuntime;

struct Rig : TestRuntime {
  MemoryProcess process;
  RandomSource random;

  Rig() {
    rt.host.process = &process;
    arm_trap(rt.err);
    files.add_dir("DATA");
    files.add_file("DATA/PRORAT.DAT", "old table");
    files.add_file("PRESS.CHN", make_module_file("\x7f"
                                                 "ELF the next module"));
    set_cursor(rt, 24, 1);
  }

  bool reported(Where where) const {
    std::string want = "Run-time error #2 at address " + report_address(where);
    return row_text(24).rfind(want, 0) == 0 || row_text(25).rfind(want, 0) == 0;
  }
  bool nothing_held() const {
    return process.images.empty() && files.open_handles() == 0 && open_file_count(rt.files) == 0 &&
           files.temporary_files() == 0;
  }
};

// Runs `request` as a module's body with the nth allocation refused: true
// once a run gets through with no allocation refused. The request names its
// place in `here`; a run it ended has the report at that place, and
// `after_report` checks what else it leaves.
struct Returned {};
template <class Request, class AfterReport>
bool sweep_step(long nth, Request request, AfterReport after_report) {
  Rig r;
  int status = -1;
  Where here;
  // Made before the fault, which is the request's alone.
  ModuleStart start;
  const std::function<void(Runtime&, ModuleStart&)> body = [&](Runtime&, ModuleStart&) {
    request(r, here);
    throw Returned{};  // past the root, which would end the run
  };
  {
    AllocationFault fault(nth);
    try {
      status = run_module(r.rt, body, start);
    } catch (const Returned&) {}
    if (testing::refused_allocations() == 0) return true;
  }
  // A refusal that the host layer's bookkeeping absorbed lets the request
  // finish: then it must have finished whole.
  bool finished = status == -1 || r.process.replaced;
  if (finished) {
    EXPECT_TRUE(r.nothing_held()) << "allocation " << nth;
    EXPECT_EQ(last_error(r.rt.err), err::none) << "allocation " << nth;
    return false;
  }
  EXPECT_EQ(status, 0) << "allocation " << nth;
  EXPECT_TRUE(r.reported(here)) << "allocation " << nth << ": " << r.row_text(24);
  after_report(r);
  EXPECT_EQ(last_error(r.rt.err), err::out_of_memory) << "allocation " << nth;
  EXPECT_TRUE(r.rt.err.out_of_string_space) << "allocation " << nth;
  EXPECT_TRUE(r.nothing_held()) << "allocation " << nth << " images " << r.process.images.size()
                                << " handles " << r.files.open_handles() << " slots "
                                << open_file_count(r.rt.files) << " temporary " << r.files.temporary_files();
  std::string table = r.files.contents("DATA/PRORAT.DAT");
  EXPECT_TRUE(table == "old table" || table.size() == 55) << "allocation " << nth << ": " << table;
  return false;
}

constexpr Where kHandOffRequest = Where::current();

TEST(OutOfStringSpace, AtEveryAllocationOfTheHandOffIsErrorTwoAtItsRequest) {
  long swept = 0;
  for (long nth = 1; nth < 10000; ++nth, ++swept) {
    bool through = sweep_step(
        nth,
        [](Rig& r, Where& here) {
          here = Where::current();
          hand_off(r.rt, "PRESS.CHN", "DATA\\", r.random, here);
        },
        [](Rig&) {});
    if (through) break;
  }
  EXPECT_GT(swept, 5);
}

TEST(OutOfStringSpace, AtEveryAllocationOfThePassTheOldTableStaysWhole) {
  long swept = 0;
  for (long nth = 1; nth < 10000; ++nth, ++swept) {
    bool through = sweep_step(
        nth,
        [](Rig& r, Where& here) {
          here = Where::current();
          ProrationTable table;
          write_proration_table(r.rt, "DATA\\", table, r.random, here);
        },
        [](Rig& r) { EXPECT_EQ(r.files.contents("DATA/PRORAT.DAT"), "old table"); });
    if (through) break;
  }
  EXPECT_GT(swept, 2);
}

// Memory that stays exhausted from the nth allocation on: no report may be
// possible, yet the run ends with status 0, every file released.
TEST(OutOfStringSpace, MemoryGoneForGoodStillEndsTheRunAndNeverTerminates) {
  for (long nth = 1; nth < 10000; ++nth) {
    Rig r;
    ModuleStart start;
    int status = -1;
    long refused = 0;
    {
      AllocationFault fault(nth, true);
      status = run_module(
          r.rt,
          [&](Runtime& rt, ModuleStart&) {
            ProrationTable table;
            write_proration_table(rt, "DATA\\", table, r.random);
            hand_off(rt, "PRESS.CHN", "DATA\\", r.random);
          },
          start);
      refused = testing::refused_allocations();
    }
    if (refused == 0) break;
    EXPECT_EQ(status, 0) << nth;
    EXPECT_TRUE(r.nothing_held()) << nth;
    EXPECT_TRUE(r.rt.err.ending) << nth;
    std::string table = r.files.contents("DATA/PRORAT.DAT");
    EXPECT_TRUE(table == "old table" || table.size() == 55) << nth;
  }
}

// A whole run (title, field, check, endorsement, table, hand-off) with memory
// running out at one allocation in every `kStride`, once or for good: it
// never terminates, always ends with status 0 or the next module started,
// and leaves no file, image, slot or temporary file behind.
TEST(OutOfStringSpace, AnywhereInAWholeRunTheRunEndsAndHoldsNothing) {
  constexpr long kStride = 5;
  long runs = 0;
  // The data files under their names, and in lower case for the lookup.
  for (bool lower_case : {false, true})
    for (bool for_good : {false, true}) {
      for (long nth = 1 + (lower_case ? 2 : 0); nth < 100000; nth += kStride) {
        Rig r;
        for (auto name : required_file_table()) {
          std::string on_disk(name);
          if (lower_case)
            for (char& ch : on_disk) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          r.files.add_file(on_disk);
        }
        r.files.add_file(lower_case ? "prorat.dat" : "PRORAT.DAT", "old table");
        r.tty.type("\r\r\r");
        ModuleStart start;
        int status = -1;
        long refused = 0;
        {
          AllocationFault fault(nth, for_good);
          status = run_module(r.rt, run_program, start);
          refused = testing::refused_allocations();
        }
        if (refused == 0) break;
        ++runs;
        EXPECT_EQ(status, 0) << nth;
        EXPECT_TRUE(r.nothing_held()) << nth << (for_good ? " for good" : " once");
        std::string table = r.files.contents(lower_case ? "prorat.dat" : "PRORAT.DAT");
        EXPECT_TRUE(table == "old table" || table.size() == 55) << nth << ": " << table;
        // Memory that ran out once leaves room for the report.
        if (!r.process.replaced && !for_good) {
          bool reported = false;
          for (int row = 1; row <= kRows; ++row)
            reported = reported || r.row_text(row).find("Run-time error #2 at address ") != std::string::npos;
          EXPECT_TRUE(reported) << nth;
        }
      }
    }
  EXPECT_GT(runs, 50);
  std::printf("[ memory   ] %ld whole runs, each with memory running out at another allocation\n", runs);
}

// A body that runs out outside any request: the report still comes, from the
// module's outer layer.
TEST(OutOfStringSpace, ABodyThatRunsOutIsReportedAndTheRunEnds) {
  Rig r;
  ModuleStart start;
  int status = run_module(
      r.rt, [](Runtime&, ModuleStart&) { throw std::bad_alloc(); }, start);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.row_text(24).rfind("Run-time error #2 at address ", 0), 0u) << r.row_text(24);
  EXPECT_TRUE(r.rt.con.screen.cursor_shown);
}

}  // namespace
}  // namespace corvelle
