/*
 * Advances a 64-bit linear state and scrambles its old value into output.
 */
#include "prorate/random_source.hpp"

namespace corvelle {

std::uint32_t RandomSource::next_u32() {
  std::uint64_t old = state;
  state = old * 6364136223846793005ULL + inc;
  auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
  auto rot = static_cast<std::uint32_t>(old >> 59u);
  // The mask turns rot 0 into shift 0, not an undefined 32.
  return (xorshifted >> rot) | (xorshifted << ((-rot) & 31u));
}

double RandomSource::next() {
  std::uint64_t hi = next_u32() >> 5;  // 27 bits
  std::uint64_t lo = next_u32() >> 6;  // 26 bits
  // At most 2^53 - 1, so converted exactly and below 1.
  return static_cast<double>(hi * 67108864ULL + lo) * (1.0 / 9007199254740992.0);
}

}  // namespace corvelle
