// mkchn run as an author runs it: what it writes, what it refuses, and what it never touches
// beside its output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "corvelle_launch.hpp"
#include "handoff/module_header.hpp"
#include "module_files.hpp"
#include "piped_run.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

namespace fs = std::filesystem;

PipedResult mkchn(const fs::path& program, const fs::path& output) {
  Launch launch{build_tool("mkchn"), {program.string(), output.string()}, {}, {}, {}};
  return run_piped(launch, 30000);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Mkchn, WritesTheModuleFileOverAnOldOneAndLeavesNothingElse) {
  TempDir dir;
  dir.write_file("prog", "the program's bytes");
  dir.write_file("PRESS.CHN", "an older module");
  PipedResult r = mkchn(dir.path() / "prog", dir.path() / "PRESS.CHN");
  ASSERT_TRUE(r.status.exited_with(0)) << r.status << " " << r.err;
  EXPECT_EQ(read_bytes(dir.path() / "PRESS.CHN"), make_module_file("the program's bytes"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PRESS.CHN", "prog"}));
}

// An output that is there but is no file (a device such as /dev/null, a pipe) is refused,
// never replaced by a file of that name.
TEST(Mkchn, RefusesAnOutputThatIsNotAFileAndLeavesItAsItWas) {
  TempDir dir;
  dir.write_file("prog", "the program's bytes");
  const fs::path fifo = dir.path() / "PRESS.CHN";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  PipedResult r = mkchn(dir.path() / "prog", fifo);
  EXPECT_TRUE(r.status.exited_with(1)) << r.status;
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PRESS.CHN", "prog"}));
}

// The file written first, beside the output, is always a new one: a link that someone put
// where it would go is never followed, so the file it points to keeps its bytes.
TEST(Mkchn, NeverWritesThroughALinkBesideTheOutput) {
  TempDir dir;
  TempDir elsewhere;
  dir.write_file("prog", "the program's bytes");
  elsewhere.write_file("victim", "precious");
  for (const char* beside : {"PRESS.CHN.mkchn-tmp", ".PRESS.CHN.mkchn-tmp"})
    fs::create_symlink(elsewhere.path() / "victim", dir.path() / beside);
  PipedResult r = mkchn(dir.path() / "prog", dir.path() / "PRESS.CHN");
  ASSERT_TRUE(r.status.exited_with(0)) << r.status << " " << r.err;
  EXPECT_EQ(read_bytes(elsewhere.path() / "victim"), "precious");
  EXPECT_EQ(read_bytes(dir.path() / "PRESS.CHN"), make_module_file("the program's bytes"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "PRESS.CHN.mkchn-tmp")));
}

}  // namespace
}  // namespace corvelle::e2e
