#pragma once
// What shows that a page has come: texts at their rows (from 1), all of
// which must be on the screen. A timed figure waits for its page's marker.
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

struct PageMarker {
  const char* page;
  std::vector<std::pair<int, std::string_view>> rows;
};

inline const PageMarker kTitleMarker{
    "title", {{18, "A STRATEGIC MANAGEMENT BUSINESS SIMULATION"}, {23, "Press [ENTER] to continue"}}};
inline const PageMarker kDataPathMarker{"data path", {{8, "Data path:"}}};
inline const PageMarker kEndorsementMarker{"endorsement",
                                           {{5, "E N D O R S E M E N T"}, {23, "Press [ENTER] to continue"}}};
// The box a missing data file brings, its mark set.
inline const PageMarker kMissingFilesMarker{
    "recovery box", {{14, "* Missing one or all data files."}, {16, "[ENTER] try again"}}};

// `row_text(r)` is row r as shown.
template <class RowText>
bool shows(const PageMarker& m, RowText row_text) {
  for (const auto& [row, text] : m.rows)
    if (row_text(row).find(text) == std::string_view::npos) return false;
  return true;
}

}  // namespace bench
