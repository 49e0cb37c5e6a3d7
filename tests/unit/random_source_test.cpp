// The random source: the same fixed start in every run, values in [0, 1),
// and digits evenly spread.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "prorate/random_source.hpp"

namespace corvelle {
namespace {

TEST(RandomSource, EveryFreshSourceGivesTheSameSequence) {
  RandomSource a, b;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.next(), b.next()) << i;
  EXPECT_EQ(a, b);
  RandomSource c = a;  // a copied state continues the same sequence
  EXPECT_EQ(a.next(), c.next());
}

TEST(RandomSource, ValuesLieInTheHalfOpenRangeAndDigitsAreEvenlySpread) {
  RandomSource r;
  std::array<int, 10> counts{};
  constexpr int kDraws = 100000;
  for (int i = 0; i < kDraws; ++i) {
    double v = r.next();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    // 53 bits: the value is a whole multiple of 2^-53.
    double scaled = std::ldexp(v, 53);
    ASSERT_EQ(scaled, std::floor(scaled));
    ++counts[static_cast<std::size_t>(std::floor(v * 10))];
  }
  for (int d = 0; d < 10; ++d) {
    EXPECT_GT(counts[d], kDraws / 10 - 600) << d;
    EXPECT_LT(counts[d], kDraws / 10 + 600) << d;
  }
}

}  // namespace
}  // namespace corvelle
