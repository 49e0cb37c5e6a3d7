#pragma once
// The process's one random source: PCG32 from a fixed starting state, never
// seeded. Its state travels to the next module in the shared state.
#include <cstdint>

namespace corvelle {

struct RandomSource {
  std::uint64_t state = 0x853c49e6748fea9bULL;
  std::uint64_t inc = 0xda3e39cb94b95bdbULL;

  std::uint32_t next_u32();
  // A value in [0, 1) from 53 random bits (two draws of the generator).
  double next();

  bool operator==(const RandomSource&) const = default;
};

}  // namespace corvelle
