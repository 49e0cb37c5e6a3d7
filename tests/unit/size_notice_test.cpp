/*
 * Checks when a terminal counts as too small and what notice is then shown. The size goes through
 * three steps: too_small compares it with 25 rows by 80 columns, size_notice_lines breaks the
 * message to its width, and size_notice_frame centres those lines in a full frame. Sizes are given
 * rows first, but the message names columns first.
 */
#include "term/size_notice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvelle {
namespace {

std::string row_text(const Frame& f, int row) {
  std::string out;
  for (int c = 1; c <= kCols; ++c) out += static_cast<char>(f.at(row, c).ch);
  return out;
}

TEST(SizeNotice, OnlyATerminalShortOfEitherSideIsTooSmall) {
  EXPECT_TRUE(too_small({20, 60}));
  EXPECT_TRUE(too_small({24, 80}));
  EXPECT_TRUE(too_small({25, 79}));
  EXPECT_TRUE(too_small({50, 79}));
  EXPECT_FALSE(too_small({25, 80}));
  EXPECT_FALSE(too_small({60, 200}));
}

TEST(SizeNotice, TheTextSaysTheSizeNeededAndTheSizeThereIsInLinesThatFit) {
  struct Case {
    TermSize size;
    std::vector<std::string> lines;
  };
  // Lines break at spaces. At width 30 the first line stops at 26 characters, as "least" would
  // make it 32. At width 5 a longer word loses its end: "window" becomes "windo".
  const Case cases[] = {
      {{20, 60}, {"Please make this window at least 80 x 25 (it is 60 x 20)"}},
      {{24, 120}, {"Please make this window at least 80 x 25 (it is 120 x 24)"}},
      {{10, 30}, {"Please make this window at", "least 80 x 25 (it is 30 x 10)"}},
      {{6, 12}, {"Please make", "this window", "at least 80", "x 25 (it is", "12 x 6)"}},
      {{3, 5}, {"Pleas", "make", "this", "windo", "at", "least", "80 x", "25", "(it", "is 5", "x 3)"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(size_notice_lines(c.size), c.lines) << c.size.cols << " x " << c.size.rows;
}

TEST(SizeNotice, TheNoticeIsCentredInThePartTheTerminalShowsInThePagesColours) {
  Frame f = size_notice_frame({20, 60});
  const std::string text = "Please make this window at least 80 x 25 (it is 60 x 20)";
  EXPECT_EQ(row_text(f, 10).substr(0, 60), "  " + text + "  ");  // 56 of 60 columns
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      EXPECT_EQ(f.at(r, c).attr, 0x07);
      if (r != 10) {
        EXPECT_EQ(f.at(r, c).ch, ' ') << r << "," << c;
      }
    }
  EXPECT_FALSE(f.cursor_shown);

  // Two lines in 10 rows leave four above, so they start at row 5. The 29-character line has one
  // spare column, which stays on the right.
  Frame narrow = size_notice_frame({10, 30});
  EXPECT_EQ(row_text(narrow, 5).substr(0, 30), "  Please make this window at  ");
  EXPECT_EQ(row_text(narrow, 6).substr(0, 30), "least 80 x 25 (it is 30 x 10) ");

  // More lines than rows: the first that fit.
  Frame tiny = size_notice_frame({3, 5});
  EXPECT_EQ(row_text(tiny, 1).substr(0, 5), "Pleas");
  EXPECT_EQ(row_text(tiny, 3).substr(0, 5), "this ");
}

}  // namespace
}  // namespace corvelle
