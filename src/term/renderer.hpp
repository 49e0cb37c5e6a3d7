#pragma once
// Shows a Frame on the terminal: keeps what the terminal shows, its pen and
// its cursor, and writes only the difference, in one write per flush, with
// the fewest bytes.
#include <string>

#include "term/cell.hpp"
#include "term/renderer_moves.hpp"
#include "term/size_notice.hpp"
#include "term/tty.hpp"

namespace corvelle {

// The attribute the whole display is erased in.
constexpr std::uint8_t kEraseAttr = 0x07;

class Renderer {
 public:
  // Brings the terminal to show f. The first flush of a fresh start erases
  // the whole display first; after a resize everything is painted again. A
  // terminal too small for f shows the size notice instead. Only the rows f
  // has marked as changed are looked at, and the marks are taken down once
  // they are shown; the window's size is asked only at the first flush and
  // after the terminal reports a change (take_resize).
  void flush(Frame& f, TtyIo& tty);

  // A runtime entered by a hand-off: the terminal already shows f; its pen
  // and cursor position are not known.
  void adopt(const Frame& f);

  // Paint everything at the next flush, assuming nothing about the terminal.
  void invalidate();

  // At an ending: flush f, reset the attributes and show the cursor at its
  // position; no cell changes.
  void finish(Frame& f, TtyIo& tty);

  // Whether the terminal's erase fills in the current colours (terminfo's
  // bce): then the blanks an erase has made are not written again.
  void set_erase_in_colour(bool on) { erase_in_colour_ = on; }

  // Whether the terminal repeats the glyph just written by CSI n b
  // (terminfo's rep): then a run of one glyph in one pen is written once and
  // repeated, where that is shorter.
  void set_repeat(bool on) { repeat_ = on; }

  // The bytes one flush would write (for tests); nothing is taken as shown.
  std::string render(const Frame& f, TermSize size);

 private:
  Frame shown_{};
  bool known_ = false;       // shown_ is what the terminal holds
  bool settled_ = false;     // the terminal shows all of shown_, cursor included, as the last flush left it
  bool erased_ = false;      // the first whole-display erase has been done
  bool erase_next_ = false;  // the terminal was resized or stopped: erase and paint all
  bool sized_ = false;       // last_size_ is known (not yet after adopt)
  TermSize last_size_{};
  bool erase_in_colour_ = true;
  bool repeat_ = false;

  // The terminal as the last flush left it.
  int visible_ = -1;  // cursor shown 1, hidden 0, unknown -1
  int pen_ = kUnknownPen;
  TermCursor cursor_{};
  SizeNotice notice_;

  // The frame shown_ was last brought level with: while it is the one
  // flushed, its marks say which rows may differ from shown_.
  const Frame* synced_ = nullptr;
  // The bytes of a flush, kept between flushes so that their room is reused.
  std::string out_;

  // The bytes that bring the terminal from what it shows to f, in out_;
  // takes them as written. Finishing ends with the attributes reset and the
  // cursor shown.
  const std::string& paint(const Frame& f, TermSize size, bool finishing);
  void forget_terminal();
};

}  // namespace corvelle
