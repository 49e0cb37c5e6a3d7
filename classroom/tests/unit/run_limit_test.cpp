// The number of runs a machine holds when the teacher sets none: the
// scarcest of its memory, descriptors and process numbers decides.
#include <gtest/gtest.h>

#include "runs/run_limit.hpp"

namespace classroom {
namespace {

TEST(RunLimit, TheScarcestResourceDecides) {
  // Memory is given in KiB, so one GiB is 1048576 of them.
  constexpr long long kGiB = 1024 * 1024;  // in KiB
  // Each case makes one fact scarce and the others ample, so the expected number comes from that
  // fact alone. A zero sets no limit: with all five at zero the answer is kMostRuns. The answer
  // does not fall below one, even when the facts allow less than a run.
  struct Case {
    const char* what;
    MachineFacts facts;
    int runs;
  } cases[] = {
      {"memory", {2 * kGiB, 1 << 20, 0, 4 << 20, 0}, static_cast<int>(2 * kGiB / kRunMemoryKib)},
      {"the usual 1024 descriptors",
       {64 * kGiB, 1024, 0, 4 << 20, 0},
       static_cast<int>((1024 - kDescriptorsKept) / kDescriptorsPerRun)},
      {"a raised descriptor limit",
       {64 * kGiB, 20000, 0, 4 << 20, 0},
       static_cast<int>((20000 - kDescriptorsKept) / kDescriptorsPerRun)},
      {"the user's process limit",
       {64 * kGiB, 1 << 20, 1000, 4 << 20, 0},
       static_cast<int>((1000 - kProcessesKept) / kProcessesPerRun)},
      {"the kernel's process numbers",
       {64 * kGiB, 1 << 20, 0, 32768, 0},
       static_cast<int>((32768 - kProcessesKept) / kProcessesPerRun)},
      {"user namespaces", {64 * kGiB, 1 << 20, 0, 4 << 20, 700}, 700},
      {"nothing known", {0, 0, 0, 0, 0}, kMostRuns},
      {"too little of anything still allows one run", {1024, 100, 10, 100, 0}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(machine_run_limit(c.facts), c.runs) << c.what;
}

TEST(RunLimit, TheFactsAreReadFromThisMachine) {
  MachineFacts here = read_machine_facts(true);
  EXPECT_GT(here.memory_available_kib, 0);
  EXPECT_GT(here.pid_max, 0);
  EXPECT_GT(here.user_namespaces, 0);
  // Zero is what machine_run_limit takes as no limit, so namespaces do not hold back runs that use
  // none.
  EXPECT_EQ(read_machine_facts(false).user_namespaces, 0) << "unsandboxed runs need no namespace";
}

}  // namespace
}  // namespace classroom
