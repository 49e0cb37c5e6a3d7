#pragma once
// The limit the renderer is measured against: the fewest bytes that draw a
// screen, computed from the screen actually drawn. The cells that differ
// from what the terminal held (after a fresh start: from a blank in the
// erase's attribute, the erase itself counted) are drawn in row order, with
// the cheapest move between them (CR, LF, cursor forward and back, column,
// row or full address, or writing the cells between when they are right),
// the pen changed only when it must be, by the fewest SGR fields, and every
// glyph as its UTF-8 bytes. The repeat sequence is not used.
#include <cstddef>

#include "pty_child.hpp"

namespace bench {

// before == nullptr: a fresh start that erases the display first.
std::size_t fewest_bytes(const Shown& after, const Shown* before);

}  // namespace bench
