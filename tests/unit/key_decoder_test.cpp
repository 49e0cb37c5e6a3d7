/*
 * Feeds byte strings to a KeyDecoder and compares the keys that come out, in order, with those
 * expected. Time is a plain number of milliseconds passed in by the test, so nothing here sleeps.
 * The complete sequences go through decode(), which also demands that no byte stay pending; tests
 * about splits and deadlines call feed() and expire() on a decoder of their own. Both append to
 * the caller's vector, so a later expectation also sees the keys of earlier calls.
 */
#include "term/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvelle {
namespace {

// A key with a character carries its code in the first field and 0 as its scan code; sc() builds
// the opposite.
Key ch(std::uint8_t c) { return Key{c, 0}; }
Key sc(std::uint8_t s) { return Key{0, s}; }
const Key kEscKey{27, 0};

// The vector is new at each call, so a caller that keeps its decoder gets just the keys this feed
// completed.
std::vector<Key> feed_all(KeyDecoder& d, std::string_view bytes, std::int64_t now = 0) {
  std::vector<Key> out;
  d.feed(bytes, now, out);
  return out;
}

// Leaves pending bytes unchecked, for input that ends in an ESC still waiting for its deadline.
std::vector<Key> decode_keep(std::string_view bytes) {
  KeyDecoder d;
  return feed_all(d, bytes);
}

// No expire() follows the feed, so the bytes themselves must settle how the input ends: a trailing
// ESC would stay pending and fail the check.
std::vector<Key> decode(std::string_view bytes) {
  KeyDecoder d;
  auto out = feed_all(d, bytes);
  EXPECT_EQ(d.pending(), "") << "left undecoded";
  return out;
}

// The bytes end at the first NUL, so the NUL key cannot stand in this table; ControlBytes covers
// it.
struct NamedKey {
  const char* bytes;
  std::uint8_t scan;
};

// Every named key in each form the usual terminals send.
const NamedKey kNamedKeys[] = {
    // xterm, normal and application cursor mode
    {"\x1b[A", scan::Up},
    {"\x1b[B", scan::Down},
    {"\x1b[C", scan::Right},
    {"\x1b[D", scan::Left},
    {"\x1bOA", scan::Up},
    {"\x1bOB", scan::Down},
    {"\x1bOC", scan::Right},
    {"\x1bOD", scan::Left},
    {"\x1b[H", scan::Home},
    {"\x1b[F", scan::End},
    {"\x1bOH", scan::Home},
    {"\x1bOF", scan::End},
    {"\x1bOP", scan::F1},
    {"\x1bOQ", scan::F2},
    {"\x1bOR", scan::F3},
    {"\x1bOS", scan::F4},
    {"\x1b[15~", scan::F5},
    {"\x1b[17~", scan::F6},
    {"\x1b[18~", scan::F7},
    {"\x1b[19~", scan::F8},
    {"\x1b[20~", scan::F9},
    {"\x1b[21~", scan::F10},
    {"\x1b[23~", scan::F11},
    {"\x1b[24~", scan::F12},
    {"\x1b[2~", scan::Ins},
    {"\x1b[3~", scan::Del},
    {"\x1b[5~", scan::PgUp},
    {"\x1b[6~", scan::PgDn},
    // xterm with modifiers
    {"\x1b[1;5A", scan::Up},
    {"\x1b[1;2B", scan::Down},
    {"\x1b[1;3C", scan::Right},
    {"\x1b[1;6D", scan::Left},
    {"\x1b[1;5H", scan::Home},
    {"\x1b[1;2F", scan::End},
    {"\x1b[1;2P", scan::F1},
    {"\x1b[1;5S", scan::F4},
    {"\x1b[15;2~", scan::F5},
    {"\x1b[24;5~", scan::F12},
    {"\x1b[3;5~", scan::Del},
    {"\x1b[6;3~", scan::PgDn},
    {"\x1bO5P", scan::F1},
    // VT220 and Linux console
    {"\x1b[1~", scan::Home},
    {"\x1b[4~", scan::End},
    {"\x1b[[A", scan::F1},
    {"\x1b[[B", scan::F2},
    {"\x1b[[C", scan::F3},
    {"\x1b[[D", scan::F4},
    {"\x1b[[E", scan::F5},
    // rxvt
    {"\x1b[7~", scan::Home},
    {"\x1b[8~", scan::End},
    {"\x1b[11~", scan::F1},
    {"\x1b[12~", scan::F2},
    {"\x1b[13~", scan::F3},
    {"\x1b[14~", scan::F4},
    {"\x1bOa", scan::Up},
    {"\x1bOb", scan::Down},
    {"\x1bOc", scan::Right},
    {"\x1bOd", scan::Left},
    {"\x1b[a", scan::Up},
    {"\x1b[d", scan::Left},
    {"\x1b[2$", scan::Ins},
    {"\x1b[7^", scan::Home},
    {"\x1b[8@", scan::End},
    // Shift-Tab
    {"\x1b[Z", scan::BackTab},
};

TEST(KeyDecoderTest, NamedKeysInEveryTerminalForm) {
  for (const auto& k : kNamedKeys) {
    EXPECT_EQ(decode(k.bytes), std::vector<Key>{sc(k.scan)}) << testing::PrintToString(std::string(k.bytes));
  }
}

TEST(KeyDecoderTest, NamedKeysSplitAtEveryByte) {
  for (const auto& k : kNamedKeys) {
    std::string bytes = k.bytes;
    // Both pieces hold at least one byte: "\x1b[A" is cut at 1 and at 2. The cut at 1 leaves a
    // bare ESC, which the expire() at 10 must not yet turn into the Esc key.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      KeyDecoder d;
      std::vector<Key> out;
      // The piece is a temporary that is gone after this statement, so the decoder has to keep its
      // own copy of unfinished bytes.
      d.feed(bytes.substr(0, cut), 0, out);
      d.expire(10, out);  // within the deadline: still waiting
      d.feed(bytes.substr(cut), 20, out);
      EXPECT_EQ(out, std::vector<Key>{sc(k.scan)}) << testing::PrintToString(bytes) << " cut at " << cut;
    }
  }
}

TEST(KeyDecoderTest, ControlBytes) {
  // A std::string rather than a char pointer, because the NUL case needs its length of 1; as a C
  // string it would be empty.
  struct Case {
    std::string bytes;
    Key key;
  };
  // DEL and BS both give 8, and NUL is the one case here that comes out as a scan code.
  const Case cases[] = {
      {"\r", ch(13)},   {"\n", ch(10)},  {"\x7f", ch(8)},  {"\b", ch(8)},
      {"\t", ch(9)},    {"\x03", ch(3)}, {"\x13", ch(19)}, {"\x11", ch(17)},
      {"\x16", ch(22)}, {"\x01", ch(1)}, {"\x1a", ch(26)}, {std::string(1, '\0'), sc(3)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), std::vector<Key>{c.key}) << int(c.bytes[0]);
}

TEST(KeyDecoderTest, TextToCodePage437) {
  EXPECT_EQ(decode("aZ 9~"), (std::vector<Key>{ch('a'), ch('Z'), ch(' '), ch('9'), ch('~')}));
  EXPECT_EQ(decode("\xc3\xa9"), std::vector<Key>{ch(130)});                         // é
  EXPECT_EQ(decode("\xe2\x96\x91\xc2\xa0"), (std::vector<Key>{ch(176), ch(255)}));  // ░, no-break space
  // The pictures of control codes are output-only: a pasted ♥ is not Ctrl-C,
  // a pasted ← is not ESC, ⌂ is not Backspace.
  EXPECT_EQ(decode("\xe2\x99\xa5"), std::vector<Key>{});
  EXPECT_EQ(decode("\xe2\x86\x90"), std::vector<Key>{});
  EXPECT_EQ(decode("\xe2\x8c\x82"), std::vector<Key>{});
  // Characters the code page lacks are dropped, the text around them kept.
  EXPECT_EQ(decode("a\xe2\x82\xac"
                   "b\xf0\x9f\x98\x80"
                   "c"),
            (std::vector<Key>{ch('a'), ch('b'), ch('c')}));
}

TEST(KeyDecoderTest, InvalidUtf8IsDroppedWithoutLosingWhatFollows) {
  EXPECT_EQ(decode("\x80"
                   "a"),
            std::vector<Key>{ch('a')});  // stray continuation
  // Decoded leniently, C0 A9 would be 0x29, a ")" typed by nobody; it must give no key at all.
  EXPECT_EQ(decode("\xc0\xa9"
                   "a"),
            std::vector<Key>{ch('a')});  // overlong
  // These three bytes spell U+D800, a surrogate half, which UTF-8 does not allow.
  EXPECT_EQ(decode("\xed\xa0\x80"
                   "a"),
            std::vector<Key>{ch('a')});  // surrogate
  EXPECT_EQ(decode("\xff"
                   "a"),
            std::vector<Key>{ch('a')});
  // C3 asks for a continuation byte and Enter is not one, so the half character goes and Enter is
  // decoded on its own.
  EXPECT_EQ(decode("\xc3\r"), std::vector<Key>{ch(13)});  // cut short by Enter
  EXPECT_EQ(decode("\xe2\x99"
                   "\xc3\xa9"),
            std::vector<Key>{ch(130)});  // cut short by another character
}

TEST(KeyDecoderTest, Utf8SplitAcrossFeeds) {
  KeyDecoder d;
  std::vector<Key> out;
  d.feed("\xc3", 0, out);
  EXPECT_TRUE(out.empty());
  d.feed("\xa9", 5, out);
  EXPECT_EQ(out, std::vector<Key>{ch(130)});
}

// Fed at 1000 with a deadline of 50, the ESC has 20 ms left at 1030, still waits at 1049 and
// becomes a key at exactly 1050. With nothing pending, the time left reads -1.
TEST(KeyDecoderTest, LoneEscOnlyAfterTheDeadline) {
  KeyDecoder d(50);
  std::vector<Key> out;
  d.feed("\x1b", 1000, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(d.ms_until_deadline(1000), 50);
  EXPECT_EQ(d.ms_until_deadline(1030), 20);
  d.expire(1049, out);
  EXPECT_TRUE(out.empty());
  d.expire(1050, out);
  EXPECT_EQ(out, std::vector<Key>{kEscKey});
  EXPECT_EQ(d.pending(), "");
  EXPECT_EQ(d.ms_until_deadline(1050), -1);
}

TEST(KeyDecoderTest, RemoteDeadline) {
  KeyDecoder d(150);
  std::vector<Key> out;
  d.feed("\x1b", 0, out);
  d.expire(149, out);
  EXPECT_TRUE(out.empty());
  d.feed("[A", 149, out);  // a slow link's arrow is still an arrow
  EXPECT_EQ(out, std::vector<Key>{sc(scan::Up)});
}

// A bare ESC that times out is a key, but one with more bytes after it is a broken sequence and
// yields nothing. The "x" afterwards shows that no state is left over: were "\x1b[" still open,
// "x" would be taken as its final byte.
TEST(KeyDecoderTest, StalePartialSequenceIsDroppedNeverEsc) {
  for (std::string partial : {"\x1b[", "\x1bO", "\x1b[1;5", "\x1b[[", "\x1b\xc3", "\xe2\x96"}) {
    KeyDecoder d(50);
    std::vector<Key> out;
    d.feed(partial, 0, out);
    d.expire(50, out);
    EXPECT_TRUE(out.empty()) << testing::PrintToString(partial);
    EXPECT_EQ(d.pending(), "");
    d.feed("x", 60, out);
    EXPECT_EQ(out, std::vector<Key>{ch('x')});
  }
}

// A control byte or a second ESC settles at once that the first ESC stood alone, so its key comes
// without waiting for the deadline. In "\x1b\x1b[A" the second ESC opens the arrow.
TEST(KeyDecoderTest, EscFollowedByEscOrControlByte) {
  EXPECT_EQ(decode("\x1b\r"), (std::vector<Key>{kEscKey, ch(13)}));
  EXPECT_EQ(decode("\x1b\x03"), (std::vector<Key>{kEscKey, ch(3)}));
  EXPECT_EQ(decode("\x1b\x7f"), (std::vector<Key>{kEscKey, ch(8)}));
  EXPECT_EQ(decode("\x1b\x1b\r"), (std::vector<Key>{kEscKey, kEscKey, ch(13)}));
  EXPECT_EQ(decode("\x1b\x1b[A"), (std::vector<Key>{kEscKey, sc(scan::Up)}));

  KeyDecoder d;
  std::vector<Key> out;
  d.feed("\x1b\x1b", 0, out);
  EXPECT_EQ(out, std::vector<Key>{kEscKey});  // the second waits for its deadline
  d.expire(50, out);
  EXPECT_EQ(out, (std::vector<Key>{kEscKey, kEscKey}));
}

TEST(KeyDecoderTest, AltKeysAreDropped) {
  EXPECT_EQ(decode("\x1bx"
                   "a"),
            std::vector<Key>{ch('a')});
  // The literals are split because a hex escape takes in as many hex digits as follow: "\x1b1"
  // would be one oversized escape, not ESC and "1".
  EXPECT_EQ(decode("\x1b"
                   "1"
                   "\x1b"
                   " "
                   "\r"),
            std::vector<Key>{ch(13)});
  EXPECT_EQ(decode("\x1b\xc3\xa9"
                   "a"),
            std::vector<Key>{ch('a')});  // Alt-é
}

// The "q" marks where the sequence ended. A decoder that stopped early would let bytes such as "~"
// through as keys; one that ran on would swallow the "q".
TEST(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  for (std::string seq : {"\x1b[E", "\x1b[G", "\x1b[99~", "\x1b[1;5X", "\x1b[?1;2c", "\x1bOE", "\x1bOZ",
                          "\x1b[[Z", "\x1b[200~", "\x1b[27;5;13~", "\x1b[25$", "\x1b[1;2a"}) {
    EXPECT_EQ(decode(seq + "q"), std::vector<Key>{ch('q')}) << testing::PrintToString(seq);
  }
}

TEST(KeyDecoderTest, IncompleteSequenceNeverSwallowsTheNextKey) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"\x1b[\r", {ch(13)}},
      {"\x1b[1;5\r", {ch(13)}},
      {"\x1bO\r", {ch(13)}},
      {"\x1b[[\r", {ch(13)}},
      {"\x1b[\x1b", {}},  // the new ESC waits for its own deadline
      {"\x1b[1\x1b[B", {sc(scan::Down)}},
      {"\x1b[2\xc3\xa9", {ch(130)}},
  };
  // Uses decode_keep() since the case ending in a new ESC rightly leaves that byte pending.
  for (const auto& c : cases) EXPECT_EQ(decode_keep(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace corvelle
