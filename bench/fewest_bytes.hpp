#pragma once
// The limit the renderer is measured against: the fewest bytes that draw a
// screen, computed from the screen actually drawn. The cells that differ
// from what the terminal held (after a fresh start: from a blank in the
// erase's attribute, the erase itself counted) are drawn in row order, with
// the cheapest move between them (CR, LF, cursor forward and back, column,
// row or full address, or writing the cells between when they are right),
// the pen changed only when it must be, by the fewest SGR fields, and every
// glyph as its UTF-8 bytes. Where the terminal's entry offers the repeat
// sequence (rep: the glyph, then CSI n b for n more), a run of one glyph in
// one pen is repeated by it whenever that is shorter.
#include <cstddef>
#include <string>

#include "pty_child.hpp"

namespace bench {

// Whether the terminfo entry of `term` declares rep.
bool terminal_has_rep(const std::string& term);

// before == nullptr: a fresh start that erases the display first.
std::size_t fewest_bytes(const Shown& after, const Shown* before, bool rep);

// The rule the limit follows, for the table.
inline const char* fewest_rule(bool rep) {
  return rep ? "with REP (terminfo has rep)" : "no REP (entry lacks rep)";
}

}  // namespace bench
