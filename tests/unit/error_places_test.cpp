// The error report's source-file numbers: every file of the project that can
// raise has its own, and the build's names are recognised.
#include "console/error_places.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "console/errors.hpp"
#include "console_harness.hpp"
#include "datapath/required_files.hpp"

namespace corvelle {
namespace {

namespace fs = std::filesystem;

// A file can raise only if it reaches the runtime, whose headers live above
// the engine and the host; pictures, peers and other stand-alone tools cannot.
bool reaches_the_runtime(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  for (const char* layer :
       {"\"console/", "\"flow/", "\"datapath/", "\"prorate/", "\"handoff/", "\"program/", "<corvelle/"})
    if (s.find(std::string("#include ") + layer) != std::string::npos) return true;
  return false;
}

// The layers under the runtime: they cannot raise.
bool below_the_runtime(const std::string& name) {
  for (const char* layer : {"src/host/", "src/text/", "src/dos/", "src/term/", "src/platform/"})
    if (name.starts_with(layer)) return true;
  return false;
}

// Every C++ source file above the engine and the host that reaches the
// runtime, by its name in the tree.
std::vector<std::string> sources_that_can_raise() {
  const fs::path root =
      std::string(source_root()).empty() ? fs::path(".") : fs::path(std::string(source_root()));
  std::vector<std::string> out;
  for (const char* top : {"src", "tools", "examples"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / top)) {
      if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
      std::string name = e.path().lexically_relative(root).generic_string();
      if (below_the_runtime(name)) continue;
      if (!name.starts_with("src/") && !reaches_the_runtime(e.path())) continue;
      out.push_back(name);
    }
  }
  return out;
}

TEST(ErrorPlaces, EverySourceFileThatCanRaiseHasItsOwnNumber) {
  std::vector<std::string> files = sources_that_can_raise();
  ASSERT_GT(files.size(), 20u) << "the source tree was not found from " << source_root();
  std::map<int, std::string> seen;
  for (const std::string& f : files) {
    int n = source_file_number(std::string(source_root()) + f);
    EXPECT_NE(n, 0) << f << " has no number: add it at the end of src/console/error_places.cpp";
    if (n == 0) continue;
    auto [it, fresh] = seen.emplace(n, f);
    EXPECT_TRUE(fresh) << f << " and " << it->second << " share number " << n;
  }
}

TEST(ErrorPlaces, NumbersStayAsReportsHaveShownThem) {
  const std::string root(source_root());
  EXPECT_EQ(source_file_number(root + "src/main.cpp"), 1);
  EXPECT_EQ(source_file_number(root + "src/flow/sequence.cpp"), 2);
  EXPECT_EQ(source_file_number(root + "src/handoff/handoff.cpp"), 12);
  EXPECT_EQ(source_file_number(root + "src/console/file_table.cpp"), 16);
  // The two main.cpp files no longer share a number.
  EXPECT_NE(source_file_number(root + "tools/mkchn/main.cpp"), 1);
}

TEST(ErrorPlaces, FilesOutsideTheProjectAreZero) {
  EXPECT_EQ(source_file_number("/elsewhere/src/main.cpp"), 0);
  EXPECT_EQ(source_file_number("main.cpp"), 0);
  EXPECT_EQ(source_file_number(""), 0);
  EXPECT_EQ(source_file_number(std::string(source_root()) + "tests/unit/error_places_test.cpp"), 0);
}

TEST(ErrorPlaces, APlaceTheBuildNamedIsFound) {
  // The required-files check opens its files from its own source file: the
  // place that a missing file records is that file's number.
  testing::TestRuntime t;
  arm_trap(t.rt.err);
  DataLocation loc;
  loc.candidate = "NOWHERE/";
  EXPECT_THROW(required_files_check(t.rt, loc), TrappedError);
  EXPECT_EQ(source_file_number(t.rt.err.place.file_name()), 9);
  EXPECT_EQ(report_address(t.rt.err.place).substr(0, 5), "0009:");
}

}  // namespace
}  // namespace corvelle
