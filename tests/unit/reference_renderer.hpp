#pragma once
// The renderer's earlier, byte-heavy form, kept as the tests' reference of
// what the terminal must end up showing.
#include <array>
#include <string>

#include "term/cell.hpp"
#include "term/tty.hpp"

namespace corvelle::testing {

class ReferenceRenderer {
 public:
  // Brings the terminal to show f. The first flush of a fresh start erases
  // the whole display first; after a resize everything is painted again.
  void flush(const Frame& f, TtyIo& tty);

  // A runtime entered by a hand-off: the terminal already shows f.
  void adopt(const Frame& f);

  // Paint everything at the next flush.
  void invalidate() { known_ = false; }

  // At an ending: flush f, reset the attributes and show the cursor at its
  // position; no cell changes.
  void finish(const Frame& f, TtyIo& tty);

  // The bytes one flush would write (for tests); nothing is taken as shown.
  std::string render(const Frame& f, TermSize size);

 private:
  Frame shown_{};
  bool known_ = false;       // shown_ is what the terminal holds
  bool erased_ = false;      // the first whole-display erase has been done
  bool erase_next_ = false;  // the terminal was resized or stopped: erase and paint all
  bool sized_ = false;       // last_size_ is known (not yet after adopt)
  TermSize last_size_{};
  bool cursor_visible_ = true;  // as the terminal shows it
  int cursor_row_ = 0;
  int cursor_col_ = 0;

  // The bytes that bring the terminal from what it shows to f; takes them as
  // written. Finishing ends with the attributes reset and the cursor shown.
  std::string paint(const Frame& f, TermSize size, bool finishing);
};

}  // namespace corvelle::testing
