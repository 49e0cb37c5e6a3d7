#pragma once
// This module's layout signature: the two words that say how the shared
// state is laid out. The module header carries them at offsets 6 and 8, the
// shared state at the start of its body; two modules hand over to each other
// only when they carry the same two.
#include <cstdint>

namespace corvelle {

// The shared string area: 33 entries of 4 bytes, the data path the last.
constexpr std::uint16_t kSharedStringArea = 132;
// The shared numeric area: this module keeps none of its variables there.
constexpr std::uint16_t kSharedNumericArea = 212;

}  // namespace corvelle
