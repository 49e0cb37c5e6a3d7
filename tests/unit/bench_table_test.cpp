// The benchmark table's verdicts: a figure past its goal is OVER, one whose
// page never came or whose time came out below zero fails however good its
// ratio, and a table passes only when every figure does. The pages' markers
// hold on their own page and on no other; the missing files' box marker
// holds where that box stands with its mark, and not where a missing path
// marks it instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "flow/page_texts.hpp"
#include "page_markers.hpp"
#include "program_harness.hpp"
#include "table.hpp"

namespace {

using bench::Figure;
using bench::Verdict;

Figure timed(double value, double baseline, double goal, bool below = false) {
  Figure f("a figure", "", "", 0, goal, below, "");
  bench::set_times(f, value, baseline);
  return f;
}

TEST(BenchTable, EachFigureGetsTheVerdictOfItsRatioTimesAndPage) {
  struct Case {
    const char* what;
    Figure figure;
    const char* missing;
    Verdict expected;
  };
  const Case cases[] = {
      {"within the goal", timed(1.0, 2.0, 0.7), "", Verdict::Pass},
      {"at the goal exactly", timed(1.3, 1.0, 1.3), "", Verdict::Pass},
      {"past the goal", timed(1.6, 1.0, 1.3), "", Verdict::Over},
      {"at a goal that must be beaten", timed(1.0, 1.0, 1.0, true), "", Verdict::Over},
      {"a time below zero, ratio within", timed(-0.5, 1.0, 1.3), "", Verdict::Negative},
      {"a baseline below zero", timed(0.5, -1.0, 1.3), "", Verdict::Negative},
      {"a baseline of zero", timed(0.5, 0.0, 1.3), "", Verdict::Over},
      {"a page that did not come, ratio within", timed(0.1, 1.0, 1.3), "endorsement", Verdict::Missing},
      {"a page missing and a time below zero", timed(-0.1, 1.0, 1.3), "title", Verdict::Missing},
  };
  for (Case c : cases) {
    c.figure.missing = c.missing;
    EXPECT_EQ(bench::verdict(c.figure), c.expected) << c.what;
    EXPECT_EQ(bench::all_pass({timed(1, 2, 1), c.figure}), c.expected == Verdict::Pass) << c.what;
  }
}

TEST(BenchTable, ThePrintedTableSaysWhyAFigureFails) {
  Figure over = timed(2, 1, 1.3), gone = timed(1, 1, 1.3), below = timed(-1, 1, 1.3);
  over.name = "slow";
  gone.name = "gone";
  gone.missing = "endorsement";
  below.name = "below";
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  bench::print_table(out, {over, gone, below, timed(1, 1, 1.3)});
  std::rewind(out);
  std::string text;
  for (int ch; (ch = std::fgetc(out)) != EOF;) text += static_cast<char>(ch);
  std::fclose(out);
  auto line = [&](const std::string& name) {
    return text.substr(text.find(name), text.find('\n', text.find(name)) - text.find(name));
  };
  EXPECT_NE(line("slow").find("OVER"), std::string::npos) << text;
  EXPECT_NE(line("gone").find("NO PAGE"), std::string::npos) << text;
  EXPECT_NE(line("gone").find("(no endorsement page)"), std::string::npos) << text;
  EXPECT_NE(line("below").find("NEGATIVE"), std::string::npos) << text;
  EXPECT_NE(text.find("PASS"), std::string::npos) << text;
}

TEST(BenchTable, EachPageMarkerHoldsOnItsOwnPageAlone) {
  using corvelle::pages::Rows;
  struct Page {
    const bench::PageMarker* marker;
    const Rows* rows;
  };
  const Page pages[] = {{&bench::kTitleMarker, &corvelle::pages::title_rows()},
                        {&bench::kDataPathMarker, &corvelle::pages::data_path_rows()},
                        {&bench::kEndorsementMarker, &corvelle::pages::endorsement_rows()}};
  for (const Page& m : pages)
    for (const Page& p : pages) {
      auto row = [&](int r) { return std::string_view((*p.rows)[static_cast<std::size_t>(r - 1)]); };
      EXPECT_EQ(bench::shows(*m.marker, row), m.marker == p.marker)
          << m.marker->page << " on " << p.marker->page;
    }
}

TEST(BenchTable, TheMissingFilesMarkerHoldsOnThatBoxAlone) {
  struct Case {
    const char* what;
    std::string typed;
    bool shown;
  };
  const Case cases[] = {{"a file missing", "bad/", true}, {"the path missing", "nowhere/", false}};
  for (const Case& c : cases) {
    corvelle::testing::ProgramRun p;
    for (auto name : corvelle::required_file_table())
      if (name != corvelle::required_file_table().back()) p.files.add_file("bad/" + std::string(name));
    p.tty.type("\r" + c.typed + "\r");
    p.run();  // the script ends in the box: the terminal is gone
    ASSERT_TRUE(p.box_shown()) << c.what;
    auto row = [&](int r) { return p.row_text(r); };
    EXPECT_EQ(bench::shows(bench::kMissingFilesMarker, row), c.shown) << c.what << ": " << p.row_text(14);
    EXPECT_FALSE(bench::shows(bench::kEndorsementMarker, row)) << c.what;
  }
}

}  // namespace
