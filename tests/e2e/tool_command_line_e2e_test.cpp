// The tools that take arguments answer as command-line tools do: help and the version on
// standard output with status 0, a wrong use on standard error with status 2, and nothing
// written anywhere for any of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corvelle_launch.hpp"
#include "handoff_report.hpp"
#include "module_files.hpp"
#include "piped_run.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

namespace fs = std::filesystem;

// Every case runs in its own empty directory, and the expected kind of answer decides which stream
// must carry the text and which must stay empty.
TEST(ToolCommandLine, HelpVersionAndWrongUse) {
  enum class Out { help, version, usage };
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    int status;
    Out out;
  };
  // The table covers help after an operand as well as alone, and mkchn with none, one and three
  // operands. Its unknown option comes with two operands, a count no other row refuses, so the
  // option itself is what is tested.
  const Case cases[] = {
      {"mkchn", {"--help"}, 0, Out::help},
      {"mkchn", {"-h"}, 0, Out::help},
      {"mkchn", {"prog", "--help"}, 0, Out::help},
      {"mkchn", {"--version"}, 0, Out::version},
      {"mkchn", {}, 2, Out::usage},
      {"mkchn", {"only-one"}, 2, Out::usage},
      {"mkchn", {"a", "b", "c"}, 2, Out::usage},
      {"mkchn", {"--frobnicate", "a", "b"}, 2, Out::usage},
      {"chn-probe", {"--help"}, 0, Out::help},
      {"chn-probe", {"--version"}, 0, Out::version},
      {"chn-probe", {"--frobnicate"}, 2, Out::usage},
      {"chn-probe", {"extra"}, 2, Out::usage},
  };
  for (const Case& c : cases) {
    std::string trace = c.tool;
    for (const std::string& a : c.args) trace += " " + a;
    // The checks below are shared by all cases, so the trace puts the command line into any
    // failure message.
    SCOPED_TRACE(trace);
    TempDir dir;
    Launch launch{build_tool(c.tool), c.args, dir.path().string(), {}, {}};
    PipedResult r = run_piped(launch, 10000);
    EXPECT_TRUE(r.status.exited_with(c.status)) << r.status << " " << r.err;
    switch (c.out) {
      case Out::help:
        EXPECT_TRUE(r.out.starts_with(std::string("usage: ") + c.tool)) << r.out;
        EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
        break;
      case Out::version:
        EXPECT_TRUE(r.out.starts_with(std::string(c.tool) + " (Corvelle) ")) << r.out;
        // The first newline must also be the last character, which means exactly one line. Empty
        // output would satisfy this too, since size() - 1 wraps to npos, but it fails the prefix
        // check above.
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        EXPECT_EQ(r.err, "");
        break;
      case Out::usage:
        EXPECT_EQ(r.out, "");
        // The usage text may stand anywhere in the error output, so a message can come before it.
        EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
        break;
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "a tool asked for help wrote a file";
  }
}

// A link put where chn-probe writes its report is replaced by the report, never
// followed: the file it pointed to keeps its bytes.
TEST(ChnProbe, ReplacesALinkAtItsReportRatherThanWritingThroughIt) {
  TempDir dir;
  // The link's target lives in a second directory, so the final listing of the first holds nothing
  // but what the tool left there.
  TempDir elsewhere;
  elsewhere.write_file("victim", "precious");
  fs::create_symlink(elsewhere.path() / "victim", dir.path() / "HANDOFF.JSON");
  Launch l = corvelle_in(dir);
  l.program = build_tool("chn-probe");
  PtySession s(l);
  // The files are looked at only after the tool has exited, when it can no longer change them.
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;
  EXPECT_EQ(read_bytes(elsewhere.path() / "victim"), "precious");
  // symlink_status looks at the entry itself; following the link would report a regular file even
  // if the link were still there.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "HANDOFF.JSON")));
  std::string why;
  std::optional<HandoffReport> report = read_handoff_report(dir.path(), why);
  ASSERT_TRUE(report) << why;
  // The test starts chn-probe directly, with no program handing over to it, so the report must say
  // so.
  EXPECT_FALSE(report->entered_by_handoff);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"HANDOFF.JSON"}) << "a temporary file was left";
}

}  // namespace
}  // namespace corvelle::e2e
