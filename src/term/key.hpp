#pragma once
#include <cstdint>

namespace corvelle {

// One keystroke as the PC keyboard gives it: a character code, or character 0
// and a scan code for a key without a character.
struct Key {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

// PC scan codes of the keys without a character.
namespace scan {
constexpr std::uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67,
                       F10 = 68, F11 = 133, F12 = 134;
constexpr std::uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81,
                       Ins = 82, Del = 83;
constexpr std::uint8_t BackTab = 15;  // Shift-Tab
}  // namespace scan

}  // namespace corvelle
