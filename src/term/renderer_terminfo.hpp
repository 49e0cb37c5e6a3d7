#pragma once
// What the renderer asks of the terminal's description.
namespace corvelle {

// Whether the terminal named by `term` (normally $TERM) erases in the
// current colours (terminfo's bce). A terminal that is not described, or
// no name, answers false: blanks are then written, which is always right.
bool erases_in_current_colours(const char* term);

}  // namespace corvelle
