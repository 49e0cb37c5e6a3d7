// The places the code names agree with the page texts they point into.
#include <gtest/gtest.h>

#include <string>

#include "datapath/data_path_field.hpp"
#include "flow/page_layout.hpp"
#include "flow/page_texts.hpp"
#include "text/glyphs.hpp"

namespace corvelle {
namespace {

// Row r of a page in code page 437, so that columns are bytes (column 1 at 0).
std::string page_row(const pages::Rows& rows, int r) { return cp437_from_utf8(rows[r - 1]); }

TEST(PageLayout, TheDataPathFieldIsTheDottedRunOfItsRow) {
  std::string row = page_row(pages::data_path_rows(), kDataPathRow);
  EXPECT_EQ(cp437_from_utf8(pages::data_path_row()), row);
  EXPECT_EQ(row[kFieldLeadColumn - 1], ' ');
  EXPECT_EQ(row.substr(kFieldColumn - 1, kFieldDots), std::string(kFieldDots, '.'));
  EXPECT_EQ(row[kFieldColumn - 1 + kFieldDots], ' ');
  EXPECT_EQ(row.find('.'), static_cast<std::size_t>(kFieldColumn - 1));
}

TEST(PageLayout, TheBandAndThePromptStandWhereTheyAreDrawn) {
  std::string band_row = page_row(pages::endorsement_rows(), pages::kEndorsementBandRow);
  EXPECT_EQ(band_row.substr(pages::kEndorsementBandColumn - 1, pages::kEndorsementBand.size()),
            pages::kEndorsementBand);
  for (const pages::Rows* rows : {&pages::title_rows(), &pages::endorsement_rows()})
    EXPECT_NE(page_row(*rows, pages::kPromptRow).find("Press [ENTER]"), std::string::npos);
  // The WAIT indicator stays inside the frame, " WAIT " within what it blanks.
  EXPECT_GE(pages::kWaitBlankColumn, 2);
  EXPECT_LE(pages::kWaitBlankColumn + pages::kWaitBlankWidth - 1, 72);
  EXPECT_GE(pages::kWaitColumn, pages::kWaitBlankColumn);
  EXPECT_LE(pages::kWaitColumn + static_cast<int>(pages::kWaitText.size()) - 1,
            pages::kWaitBlankColumn + pages::kWaitBlankWidth - 1);
}

}  // namespace
}  // namespace corvelle
