#include "server/screen_picture.hpp"

#include "server/http_text.hpp"

namespace classroom {

namespace {

constexpr const char* kDosColours[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                                         "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                                         "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

}  // namespace

// Cells as coloured rectangles and the text row by row; kept small, since the
// grid fetches every student's picture each refresh.
std::string screen_picture(const VtScreen& screen, const std::string& title) {
  constexpr int kCellW = 8, kCellH = 16;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(kRunCols * kCellW) +
                    " " + std::to_string(kRunRows * kCellH) + "\"><title>" + html_escape(title) +
                    "</title><rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>";
  for (int r = 1; r <= kRunRows; ++r) {
    int c = 1;
    while (c <= kRunCols) {
      int bg = screen.cell(r, c).bg;
      int start = c;
      while (c <= kRunCols && screen.cell(r, c).bg == bg) ++c;
      if (bg != 0)
        out += "<rect x=\"" + std::to_string((start - 1) * kCellW) + "\" y=\"" + std::to_string((r - 1) * kCellH) +
               "\" width=\"" + std::to_string((c - start) * kCellW) + "\" height=\"" + std::to_string(kCellH) +
               "\" fill=\"" + kDosColours[bg] + "\"/>";
    }
  }
  for (int r = 1; r <= kRunRows; ++r) {
    int c = 1;
    while (c <= kRunCols) {
      int fg = screen.cell(r, c).fg;
      int start = c;
      std::string text;
      while (c <= kRunCols && screen.cell(r, c).fg == fg) {
        std::string glyph;
        append_utf8(glyph, screen.cell(r, c).ch);
        text += glyph;
        ++c;
      }
      if (text.find_first_not_of(' ') == std::string::npos) continue;
      out += "<text x=\"" + std::to_string((start - 1) * kCellW) + "\" y=\"" + std::to_string(r * kCellH - 4) +
             "\" fill=\"" + kDosColours[fg] +
             "\" font-family=\"monospace\" font-size=\"14\" textLength=\"" + std::to_string((c - start) * kCellW) +
             "\" xml:space=\"preserve\">" + html_escape(text) + "</text>";
    }
  }
  return out + "</svg>";
}

}  // namespace classroom
