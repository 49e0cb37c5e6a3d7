#pragma once
// The numeric keypad in application mode (DECKPAM), as a terminal left in
// that mode by another program sends it: ESC O and a letter for each key.
#include <optional>

#include "term/key.hpp"

namespace corvelle {

// The key that ESC O <final> stands for when it comes from the keypad, or
// nothing when the letter names no keypad key.
std::optional<Key> keypad_application_key(unsigned char final);

}  // namespace corvelle
