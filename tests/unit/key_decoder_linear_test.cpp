// A long unfinished escape sequence fed a byte at a time: each byte costs
// the same, however long the sequence already is. A decoder that scanned
// the pending bytes again at every feed would take hours here.
#include "term/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvelle {
namespace {

constexpr std::size_t kParameterBytes = 300'000;

std::vector<Key> feed_bytewise(KeyDecoder& d, std::string_view bytes) {
  std::vector<Key> out;
  for (char c : bytes) d.feed(std::string_view(&c, 1), 0, out);
  return out;
}

std::string long_parameters() {
  std::string p;
  p.reserve(kParameterBytes);
  while (p.size() < kParameterBytes) p += "1;";
  return p;
}

TEST(KeyDecoderLinear, ALongSequenceEndsAsItsFinalByteSays) {
  const std::string params = long_parameters();
  struct Case {
    std::string head;
    std::string tail;
    std::vector<Key> keys;
  } cases[] = {
      {"\x1b[", "A", {Key{0, scan::Up}}},
      {"\x1b[", "~", {Key{0, scan::Home}}},  // the first parameter, 1
      {"\x1bO", "B", {Key{0, scan::Down}}},
      {"\x1b[", "\r", {Key{13, 0}}},               // cut short: the byte that ended it is its own key
      {"\x1b[", "\x1b[C", {Key{0, scan::Right}}},  // and so is a whole sequence after it
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    EXPECT_TRUE(feed_bytewise(d, c.head + params).empty());
    EXPECT_EQ(d.pending().size(), c.head.size() + params.size());
    EXPECT_EQ(feed_bytewise(d, c.tail), c.keys) << c.tail;
    EXPECT_EQ(d.pending(), "");
  }
}

TEST(KeyDecoderLinear, ALongSequenceLeftUnfinishedIsDroppedNeverEsc) {
  KeyDecoder d(50);
  EXPECT_TRUE(feed_bytewise(d, "\x1b[" + long_parameters()).empty());
  std::vector<Key> out;
  d.expire(1000, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(d.pending(), "");
  // The decoder starts afresh after it.
  d.feed("\x1b[D", 1000, out);
  EXPECT_EQ(out, (std::vector<Key>{Key{0, scan::Left}}));
}

TEST(KeyDecoderLinear, KeysBeforeTheLongSequenceComeAtOnce) {
  KeyDecoder d;
  std::vector<Key> out;
  d.feed("ab\x1b[1;", 0, out);
  EXPECT_EQ(out, (std::vector<Key>{Key{'a', 0}, Key{'b', 0}}));
  out = feed_bytewise(d, long_parameters() + "5A");
  EXPECT_EQ(out, (std::vector<Key>{Key{0, scan::Up}}));
}

}  // namespace
}  // namespace corvelle
