#pragma once
// What the renderer asks of the terminal's description.
namespace corvelle {

struct TermTraits {
  bool erase_in_colour = false;  // terminfo's bce: the erase fills in the current colours
  bool repeat = false;           // terminfo's rep: CSI n b repeats the glyph just written
};

// The traits of the terminal named by `term` (normally $TERM), from one read
// of its description. A terminal that is not described, or no name, has
// neither: blanks and every glyph are then written, which is always right.
TermTraits terminal_traits(const char* term);

// Whether the terminal erases in the current colours (its bce).
inline bool erases_in_current_colours(const char* term) { return terminal_traits(term).erase_in_colour; }

}  // namespace corvelle
