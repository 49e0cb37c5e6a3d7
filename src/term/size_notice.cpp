/*
 * Wraps a message to the terminal's width, centres it in a frame and writes that through a
 * temporary renderer. The last call's outcome is remembered, so asking again at an unchanged size
 * writes nothing. A size that is large enough clears this, and the next shrink paints anew.
 */
#include "term/size_notice.hpp"

#include <algorithm>

#include "term/renderer.hpp"

namespace corvelle {

bool too_small(TermSize size) { return size.rows < kRows || size.cols < kCols; }

std::vector<std::string> size_notice_lines(TermSize size) {
  const std::string text = "Please make this window at least " + std::to_string(kCols) + " x " +
                           std::to_string(kRows) + " (it is " + std::to_string(size.cols) + " x " +
                           std::to_string(size.rows) + ")";
  // At least 1, so that with zero columns a word still gives one character.
  const std::size_t width = static_cast<std::size_t>(std::clamp(size.cols, 1, kCols));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, std::min(end - at, width));
    // The extra 1 is the joining space.
    if (!lines.empty() && lines.back().size() + 1 + word.size() <= width)
      lines.back() += ' ' + word;
    else
      lines.push_back(word);
    at = end + 1;
  }
  return lines;
}

Frame size_notice_frame(TermSize size) {
  Frame f;
  const int rows = std::clamp(size.rows, 0, kRows);
  const int cols = std::clamp(size.cols, 0, kCols);
  std::vector<std::string> lines = size_notice_lines(size);
  // Lines that do not fit are dropped from the end, which keeps every row below within the frame.
  if (static_cast<int>(lines.size()) > rows) lines.resize(static_cast<std::size_t>(rows));
  // For 60 x 20 the text is one line of 56 characters: top is (20 - 1) / 2 + 1 = 10, left (60 -
  // 56) / 2 + 1 = 3.
  const int top = (rows - static_cast<int>(lines.size())) / 2 + 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int left = (cols - static_cast<int>(lines[i].size())) / 2 + 1;
    for (std::size_t k = 0; k < lines[i].size(); ++k)
      f.at(top + static_cast<int>(i), left + static_cast<int>(k)).ch = static_cast<std::uint8_t>(lines[i][k]);
  }
  f.row = std::max(rows, 1);
  f.col = std::max(cols, 1);
  return f;
}

bool SizeNotice::shown_instead(TtyIo& tty, TermSize size, bool resized, bool erase_in_colour) {
  if (!too_small(size)) {
    shown_ = false;
    return false;
  }
  if (!shown_ || resized || size.rows != shown_for_.rows || size.cols != shown_for_.cols) {
    // A renderer of its own, fresh each time: it erases the whole display
    // and paints the notice's screen as far as the terminal reaches.
    Renderer fresh;
    fresh.set_erase_in_colour(erase_in_colour);
    tty.write(fresh.render(size_notice_frame(size), size));
    shown_ = true;
    shown_for_ = size;
  }
  return true;
}

}  // namespace corvelle
