/*
 * Sets up a working directory, starts the program in it and collects what the next module reports.
 * The module and data files are put in place before start, which creates the session that finish
 * needs; in between, the test drives the session itself.
 */
#include "full_run.hpp"

#include "corvelle_launch.hpp"
#include "module_files.hpp"
#include "run_steps.hpp"

namespace corvelle::e2e {

testing::AssertionResult is_proration_table(std::string_view bytes) {
  if (bytes.size() != 55)
    return testing::AssertionFailure() << "PRORAT.DAT holds " << bytes.size() << " bytes";
  // The size check above keeps every index in range: 11 lines of 5 bytes, such as "3,7" with CR
  // LF, make 55.
  for (size_t line = 0; line < 11; ++line) {
    std::string_view l = bytes.substr(line * 5, 5);
    bool ok = l[0] >= '1' && l[0] <= '9' && l[1] == ',' && l[2] >= '1' && l[2] <= '9' && l[3] == '\r' &&
              l[4] == '\n';
    if (!ok) return testing::AssertionFailure() << "PRORAT.DAT line " << line + 1 << " is wrong";
  }
  return testing::AssertionSuccess();
}

void FullRun::put_module(std::string_view tool) {
  std::filesystem::remove_all(cwd() / "PRESS.CHN");  // whatever stood there, a pipe included
  write_bytes(cwd() / "PRESS.CHN", packed_module(tool));
}

std::filesystem::path FullRun::put_data_files(const std::string& sub) {
  std::filesystem::path d = sub.empty() ? cwd() : cwd() / sub;
  std::filesystem::create_directories(d);
  create_required_files(d);
  return d;
}

void FullRun::start() { session = std::make_unique<PtySession>(corvelle_in(*dir)); }

std::optional<HandoffReport> FullRun::finish() {
  ExitStatus st = session->wait_exit(kStepTimeoutMs);
  // A wrong status is recorded without stopping, so the report is still read; callers must test
  // the result before using it.
  EXPECT_TRUE(st.exited_with(0)) << st << "\n" << session->screen_dump();
  std::string why;
  std::optional<HandoffReport> report = read_handoff_report(cwd(), why);
  EXPECT_TRUE(report) << why;
  return report;
}

}  // namespace corvelle::e2e
