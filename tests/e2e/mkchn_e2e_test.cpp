// mkchn run as an author runs it: what it writes, what it refuses, and what it never touches
// beside its output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.hpp"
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

// The smallest payload mkchn packs: a script that names its interpreter.
constexpr std::string_view kScript = "#!/bin/sh\necho the program's bytes\n";

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Mkchn, WritesTheModuleFileOverAnOldOneAndLeavesNothingElse) {
  TempDir dir;
  dir.write_file("prog", kScript);
  dir.write_file("PRESS.CHN", "an older module");
  PipedResult r = mkchn(dir.path() / "prog", dir.path() / "PRESS.CHN");
  ASSERT_TRUE(r.status.exited_with(0)) << r.status << " " << r.err;
  EXPECT_EQ(read_bytes(dir.path() / "PRESS.CHN"), make_module_file(std::string(kScript)));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PRESS.CHN", "prog"}));
}

// An output that is there but is no file (a device such as /dev/null, a pipe) is refused,
// never replaced by a file of that name.
TEST(Mkchn, RefusesAnOutputThatIsNotAFileAndLeavesItAsItWas) {
  TempDir dir;
  dir.write_file("prog", kScript);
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
  dir.write_file("prog", kScript);
  elsewhere.write_file("victim", "precious");
  for (const char* beside : {"PRESS.CHN.mkchn-tmp", ".PRESS.CHN.mkchn-tmp"})
    fs::create_symlink(elsewhere.path() / "victim", dir.path() / beside);
  PipedResult r = mkchn(dir.path() / "prog", dir.path() / "PRESS.CHN");
  ASSERT_TRUE(r.status.exited_with(0)) << r.status << " " << r.err;
  EXPECT_EQ(read_bytes(elsewhere.path() / "victim"), "precious");
  EXPECT_EQ(read_bytes(dir.path() / "PRESS.CHN"), make_module_file(std::string(kScript)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "PRESS.CHN.mkchn-tmp")));
}

// The first bytes of an ELF file of that type (64-bit, little-endian).
std::string elf_of_type(unsigned char type) {
  std::string bytes(
      "\x7f"
      "ELF\x02\x01\x01",
      7);
  bytes.resize(16, '\0');
  bytes += static_cast<char>(type);
  bytes += '\0';
  bytes.resize(64, '\0');
  return bytes;
}

// Only what can start in a module's place is packed; anything else is refused with
// the reason and no output written.
TEST(Mkchn, PacksOnlyAnExecutableProgramOrAScript) {
  struct Case {
    const char* name;
    std::string payload;
    bool packed;
  };
  const Case cases[] = {
      {"a #! script", std::string(kScript), true},
      {"an executable ELF program", elf_of_type(2), true},
      {"a position-independent ELF program", elf_of_type(3), true},
      {"a text file", "root:x:0:0:root:/root:/bin/sh\n", false},
      {"an ELF object file", elf_of_type(1), false},
      {"an ELF core file", elf_of_type(4), false},
      {"the ELF magic alone",
       "\x7f"
       "ELF",
       false},
      {"an empty file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write_file("prog", c.payload);
    PipedResult r = mkchn(dir.path() / "prog", dir.path() / "PRESS.CHN");
    if (c.packed) {
      ASSERT_TRUE(r.status.exited_with(0)) << r.status << " " << r.err;
      EXPECT_EQ(read_bytes(dir.path() / "PRESS.CHN"), make_module_file(c.payload));
    } else {
      EXPECT_TRUE(r.status.exited_with(1)) << r.status;
      EXPECT_NE(r.err.find("neither an executable program (ELF) nor a script"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"prog"}));
    }
  }
}

// A pipe given as the program is refused at once, not waited on for a writer.
TEST(Mkchn, RefusesAPipeAsTheProgramWithoutWaiting) {
  TempDir dir;
  const fs::path fifo = dir.path() / "prog";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  Launch launch{build_tool("mkchn"), {fifo.string(), (dir.path() / "PRESS.CHN").string()}, {}, {}, {}};
  PipedResult r = run_piped(launch, 10000);
  EXPECT_FALSE(r.status.timed_out) << "mkchn waited on the pipe";
  EXPECT_TRUE(r.status.exited_with(1)) << r.status;
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"prog"}));
}

}  // namespace
}  // namespace corvelle::e2e
