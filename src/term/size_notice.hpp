#pragma once
// A terminal smaller than the 80 x 25 screen cannot show the page: a short
// notice, centred in the page's colours, stands in its place until the window
// is large enough. The notice is the terminal's alone; the console's cells
// never hold it.
#include <string>
#include <vector>

#include "term/cell.hpp"
#include "term/tty.hpp"

namespace corvelle {

bool too_small(TermSize size);

// "Please make this window at least 80 x 25 (it is 60 x 20)", in lines that
// fit the width (a word too long for it is cut).
std::vector<std::string> size_notice_lines(TermSize size);

// The notice as a screen of its own, centred in the part the terminal shows.
Frame size_notice_frame(TermSize size);

class SizeNotice {
 public:
  // While a terminal of this size is too small, shows the notice (again
  // after a resize or a change of size: others may have written over it)
  // and returns true. erase_in_colour as for the renderer: whether an
  // erase fills in the current colours.
  bool shown_instead(TtyIo& tty, TermSize size, bool resized, bool erase_in_colour);

 private:
  bool shown_ = false;
  TermSize shown_for_{};
};

}  // namespace corvelle
