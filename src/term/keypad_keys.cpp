#include "term/keypad_keys.hpp"

namespace corvelle {

std::optional<Key> keypad_application_key(unsigned char final) {
  if (final >= 'p' && final <= 'y') return Key{static_cast<std::uint8_t>('0' + (final - 'p')), 0};
  switch (final) {
    case 'M':
      return Key{13, 0};  // ENTER
    case 'I':
      return Key{9, 0};  // Tab
    case 'j':
      return Key{'*', 0};
    case 'k':
      return Key{'+', 0};
    // The Linux console's keypad + and the VT keypad's comma key, which
    // stands in that place, both send l; a PC keyboard has only the +.
    case 'l':
      return Key{'+', 0};
    case 'm':
      return Key{'-', 0};
    case 'n':
      return Key{'.', 0};
    case 'o':
      return Key{'/', 0};
    case 'X':
      return Key{'=', 0};
    default:
      return std::nullopt;
  }
}

}  // namespace corvelle
