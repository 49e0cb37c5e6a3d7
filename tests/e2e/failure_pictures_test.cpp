// A failed screen comparison leaves the expected and the actual screen as pictures in the
// test's output directory and names them.
#include "failure_pictures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "corvelle_launch.hpp"
#include "ending_checks.hpp"
#include "expected_screens.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
int count(const std::string& hay, std::string_view needle) {
  int n = 0;
  for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST(FailurePictures, AFailedComparisonWritesBothScreensSideBySideAndNamesThem) {
  TempDir out;
  // The variable applies to the whole process, so it is removed again once both comparisons have
  // been made.
  ASSERT_EQ(setenv("CORVELLE_TEST_OUTPUT_DIR", out.path().c_str(), 1), 0);
  TempDir dir;
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(reach_title_page(s));

  // None of the letters of WRONG equals the letter of FINAN in its place, so exactly five cells
  // differ.
  expected::Screen wrong = expected::screen_of(expected::title_page());
  expected::put(wrong, 2, 3, "WRONG");  // five cells over "FINAN"
  const std::string message = screen_difference(s, wrong);
  const std::string again = screen_difference(s, wrong);
  unsetenv("CORVELLE_TEST_OUTPUT_DIR");

  // The directory is named after the suite and the test, so renaming the test means changing this
  // string too.
  const auto test_dir =
      out.path() / "FailurePictures.AFailedComparisonWritesBothScreensSideBySideAndNamesThem";
  for (const char* name : {"1-expected.svg", "1-actual.svg", "1-side-by-side.svg"}) {
    EXPECT_NE(message.find((test_dir / name).string()), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::exists(test_dir / name)) << name;
  }
  EXPECT_NE(message.find("5 cells differ"), std::string::npos) << message;
  EXPECT_NE(again.find("2-side-by-side.svg"), std::string::npos) << "a second failure keeps the first";

  const std::string expected_svg = read(test_dir / "1-expected.svg");
  const std::string actual_svg = read(test_dir / "1-actual.svg");
  const std::string both = read(test_dir / "1-side-by-side.svg");
  // The untouched "CE" of FINANCE follows in the same text element, which shows that only five
  // cells were replaced.
  EXPECT_NE(expected_svg.find(">WRONGCE</text>"), std::string::npos);
  EXPECT_NE(actual_svg.find(">FINAN"), std::string::npos);
  // One frame per differing cell. The side-by-side picture holds both screens with the same cells
  // framed, hence 10 there.
  EXPECT_EQ(count(expected_svg, "stroke=\"#FF2020\""), 5);
  EXPECT_EQ(count(both, "stroke=\"#FF2020\""), 10);
  EXPECT_NE(both.find(">expected (text only)</text>"), std::string::npos);
  EXPECT_NE(both.find(">actual</text>"), std::string::npos);
}

}  // namespace
}  // namespace corvelle::e2e
