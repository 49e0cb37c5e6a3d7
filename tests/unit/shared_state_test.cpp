// The shared state's bytes: a round trip of every field, and every malformed
// form refused with a reason.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "handoff/crc32.hpp"
#include "handoff/shared_state.hpp"
#include "term/keyboard.hpp"
#include "platform/memory_tty.hpp"

namespace corvelle {
namespace {

// Gives nearly every field a value unlike its default, so that a field dropped or swapped in the
// round trip shows up. The offsets below depend on these lengths, so changing the path or the
// modes means changing them too.
SharedState sample_state() {
  SharedState s;
  // Length 14 counts the literal's closing zero byte as well, so the path holds a zero and a byte
  // above 127. Code that treated it as a C string would lose the end.
  s.data_path = std::string("e:\\my data \x82\\", 14);
  for (std::size_t i = 0; i < s.console.screen.cells.size(); ++i)
    s.console.screen.cells[i] = Cell{static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i)};
  s.console.screen.row = 24;
  s.console.screen.col = 1;
  s.console.screen.cursor_shown = false;
  s.console.attr = 0x1E;
  s.console.border = 3;
  // The explicit length is needed because the first byte is zero; without it the string would be
  // empty.
  s.terminal_modes = std::string("\x00\x01modes\xff", 8);
  s.random.state = 0x0123456789ABCDEFull;
  s.random.inc = 0xFEDCBA9876543211ull;
  s.keys = {Key{13, 28}, Key{0, scan::Up}, Key{'a', 30}};
  s.undecoded = "\x1b[1;";
  return s;
}

// Compares field by field so that a failure names the field. A field added to SharedState needs
// its line here, or the round trips won't notice its loss.
void expect_same(const SharedState& a, const SharedState& b) {
  EXPECT_EQ(a.string_area, b.string_area);
  EXPECT_EQ(a.numeric_area, b.numeric_area);
  EXPECT_EQ(a.data_path, b.data_path);
  EXPECT_EQ(a.console.screen, b.console.screen);
  EXPECT_EQ(a.console.attr, b.console.attr);
  EXPECT_EQ(a.console.border, b.console.border);
  EXPECT_EQ(a.terminal_modes, b.terminal_modes);
  EXPECT_EQ(a.random, b.random);
  EXPECT_EQ(a.keys, b.keys);
  EXPECT_EQ(a.undecoded, b.undecoded);
}

// Re-signs a state whose body was changed, so only the body's check can refuse it.
std::string resign(std::string bytes) {
  // The total length goes to bytes 8 to 11 and the CRC to bytes 12 to 15, both low byte first. The
  // CRC covers only what follows the header, so the order of the two steps doesn't matter. The
  // input must be at least as long as the header.
  std::uint32_t total = static_cast<std::uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(total >> (8 * i));
  std::uint32_t crc = crc32(std::string_view(bytes).substr(kSharedHeaderSize));
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<char>(crc >> (8 * i));
  return bytes;
}

// Offsets in the body of a sample state's serialised form.
constexpr std::size_t kPathLenAt = kSharedHeaderSize + 4;
// Skips the two-byte path length and the sample's 14 path bytes.
constexpr std::size_t kSizesAt = kPathLenAt + 2 + 14;
// Skips the two size bytes and 25 x 80 cells of two bytes each, which make 4000.
constexpr std::size_t kCursorAt = kSizesAt + 2 + 4000;

TEST(SharedState, RoundTripKeepsEveryField) {
  SharedState s = sample_state();
  std::string reason;
  auto back = parse_shared_state(*serialise_shared_state(s), reason);
  ASSERT_TRUE(back) << reason;
  expect_same(s, *back);
}

// Covers both ends of the ranges: a default state, then every variable-length field at exactly its
// limit and the cursor in the last cell. The limits themselves must be accepted.
TEST(SharedState, RoundTripOfEmptyAndLongestFields) {
  SharedState empty;
  std::string reason;
  auto back = parse_shared_state(*serialise_shared_state(empty), reason);
  ASSERT_TRUE(back) << reason;
  expect_same(empty, *back);

  SharedState full = sample_state();
  full.data_path.assign(kMaxDataPath, '\xE9');
  full.terminal_modes.assign(kMaxSharedModes, 'm');
  full.keys.assign(kMaxSharedKeys, Key{'k', 37});
  full.undecoded.assign(kMaxSharedUndecoded, '\x1b');
  full.console.screen.row = 25;
  full.console.screen.col = 80;
  full.console.screen.cursor_shown = true;
  back = parse_shared_state(*serialise_shared_state(full), reason);
  ASSERT_TRUE(back) << reason;
  expect_same(full, *back);
}

// A cut data path names another directory, cut modes restore the terminal
// wrongly: either is handed over whole or not at all.
TEST(SharedState, AnOverLongDataPathOrTerminalModesAreRefusedNeverCut) {
  // The pointer to member lets one loop overfill either field and leave the rest of the sample
  // valid, so only that field can cause the refusal.
  struct Case {
    const char* what;
    std::string SharedState::*field;
    std::size_t limit;
  };
  const Case cases[] = {
      {"data path", &SharedState::data_path, kMaxDataPath},
      {"terminal modes", &SharedState::terminal_modes, kMaxSharedModes},
  };
  for (const auto& c : cases) {
    // One byte over catches an off-by-one in the limit, and 5000 a length far past it.
    for (std::size_t over : {std::size_t{1}, std::size_t{5000}}) {
      SharedState s = sample_state();
      (s.*c.field).assign(c.limit + over, 'p');
      EXPECT_FALSE(serialise_shared_state(s)) << c.what << ", " << over << " over";
    }
  }
}

// An unfinished sequence longer than the limit is cut to its head, and the
// next module still makes of it the key this module would have made.
TEST(SharedState, OverLongUndecodedInputIsCutWithoutChangingItsKey) {
  // head opens the sequence, filler is repeated to make it too long, and rest arrives after the
  // hand-off and completes it.
  struct Case {
    const char* what;
    std::string head;
    std::string filler;
    std::string rest;
  };
  const Case cases[] = {
      {"a numbered key", "\x1b[2;", "1", "~"},
      {"an arrow with parameters", "\x1b[1;", "5", "A"},
      {"a keypad key", "\x1bO", " ", "P"},
  };
  for (const auto& c : cases) {
    // Ends 101 bytes over the limit, since each filler is one byte.
    std::string typed = c.head;
    while (typed.size() <= kMaxSharedUndecoded + 100) typed += c.filler;

    MemoryTty here;
    Keyboard before(here, 50);
    here.type(typed);
    before.take_pending();
    // Nothing may have been decoded yet, or the comparison below would not be about an unfinished
    // sequence.
    ASSERT_EQ(before.undecoded(), typed) << c.what;

    SharedState s = sample_state();
    // The sample's own keys would otherwise be restored ahead of the one under test.
    s.keys.clear();
    s.undecoded = before.undecoded();
    std::string reason;
    auto back = parse_shared_state(*serialise_shared_state(s), reason);
    ASSERT_TRUE(back) << c.what << ": " << reason;
    EXPECT_EQ(back->undecoded, typed.substr(0, kMaxSharedUndecoded)) << c.what;

    // A second keyboard plays the next module. It starts from the cut bytes while the first still
    // holds them all, and both then receive the same rest.
    MemoryTty there;
    Keyboard after(there, 50);
    after.restore(back->keys, back->undecoded);
    here.type(c.rest);
    there.type(c.rest);
    before.take_pending();
    after.take_pending();
    // Without this, two keyboards that both produced nothing would compare as equal.
    ASSERT_TRUE(before.has_key()) << c.what;
    std::vector<Key> expected, got;
    while (before.has_key()) expected.push_back(before.pop());
    while (after.has_key()) got.push_back(after.pop());
    EXPECT_EQ(got, expected) << c.what;
    EXPECT_EQ(after.undecoded(), "") << c.what;
  }
}

// Unlike a path that is too long, surplus keys don't make serialising fail. The three newest are
// dropped, and the marked first key shows that the front of the queue survives.
TEST(SharedState, TooManyKeysAreCutToTheOldest) {
  SharedState s = sample_state();
  s.keys.assign(kMaxSharedKeys + 3, Key{'x', 45});
  s.keys.front() = Key{'1', 2};
  std::string reason;
  auto back = parse_shared_state(*serialise_shared_state(s), reason);
  ASSERT_TRUE(back) << reason;
  EXPECT_EQ(back->data_path, s.data_path);
  ASSERT_EQ(back->keys.size(), kMaxSharedKeys);
  EXPECT_EQ(back->keys.front(), (Key{'1', 2}));
}

// Each case breaks one thing in a valid state and expects the exact reason, so the table also
// fixes the order of the checks.
TEST(SharedState, MalformedFormsAreRefusedWithAReason) {
  const std::string good = *serialise_shared_state(sample_state());
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    const char* reason;
  };
  // Overwrites bytes in place, so the length stays the same. With sign false the header or
  // checksum check has to refuse the result; with sign true both match again and the body's own
  // check has to.
  auto patched = [&](std::size_t at, std::string with, bool sign) {
    // Captures by copy because the returned function runs later, when the arguments of patched are
    // gone.
    return [=] {
      std::string b = good;
      b.replace(at, with.size(), with);
      return sign ? resign(b) : b;
    };
  };
  // A reason can come from a later field than the one patched. A path length of 254 is allowed,
  // but the sample has only 14 path bytes, so the reader takes 240 more from the sizes and cells
  // and then finds cell bytes where the sizes should be. The last case has no valid magic either,
  // yet expects "too large", so size is checked first.
  const Case cases[] = {
      {"empty", [] { return std::string(); }, "truncated"},
      {"header only", [&] { return good.substr(0, kSharedHeaderSize - 1); }, "truncated"},
      {"bad magic", patched(0, "CVSX", false), "not a shared state"},
      {"version 2", patched(4, std::string("\x02\x00", 2), false), "unknown version"},
      {"reserved set", patched(6, std::string("\x01\x00", 2), false), "unknown version"},
      {"length too big", patched(8, std::string("\xff\xff\x00\x00", 4), false), "length differs"},
      {"cut short", [&] { return good.substr(0, good.size() - 1); }, "length differs"},
      {"one byte more", [&] { return good + "x"; }, "length differs"},
      {"body changed", patched(kCursorAt + 2, "\x1f", false), "checksum differs"},
      {"checksum changed", patched(12, std::string(4, '\0'), false), "checksum differs"},
      {"other string area", patched(kSharedHeaderSize, std::string("\x85\x00", 2), true),
       "layout signature differs"},
      {"other numeric area", patched(kSharedHeaderSize + 2, std::string("\xd4\x01", 2), true),
       "layout signature differs"},
      {"data path over 254", patched(kPathLenAt, std::string("\xff\x00", 2), true), "data path too long"},
      {"data path past the end", patched(kPathLenAt, std::string("\xfe\x00", 2), true),
       "screen size is not 25 x 80"},
      {"24 rows", patched(kSizesAt, "\x18", true), "screen size is not 25 x 80"},
      {"cursor row 0", patched(kCursorAt, std::string("\x00", 1), true), "cursor out of range"},
      {"cursor row 26", patched(kCursorAt, "\x1a", true), "cursor out of range"},
      {"cursor column 81", patched(kCursorAt + 1, "\x51", true), "cursor out of range"},
      {"cursor shown 2", patched(kCursorAt + 3, "\x02", true), "cursor visibility out of range"},
      {"border 32", patched(kCursorAt + 4, "\x20", true), "border colour out of range"},
      {"modes too long", patched(kCursorAt + 5, std::string("\x01\x04", 2), true), "terminal modes too long"},
      {"too many keys",
       [&] {
         std::string b = good;
         // Steps over the border and the bytes before it, the two-byte modes length, the 8 modes
         // bytes and the 16 bytes of random state. The four bytes written there, low byte first,
         // are 65537.
         std::size_t at = kCursorAt + 5 + 2 + 8 + 16;
         b.replace(at, 4, std::string("\x01\x00\x01\x00", 4));
         return resign(b);
       },
       "too many pending keys"},
      {"trailing byte in the body", [&] { return resign(good + "z"); }, "bytes after the end"},
      {"body cut short", [&] { return resign(good.substr(0, good.size() - 1)); }, "truncated"},
      {"far too large", [] { return std::string(kMaxSharedStateSize + 1, 'C'); }, "too large"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(parse_shared_state(c.bytes(), reason)) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
  }
}

// Every truncation and every single-bit flip is refused without a crash
// (the sanitizers watch the reads).
TEST(SharedState, TruncatedAndBitFlippedStatesAreRefused) {
  const std::string good = *serialise_shared_state(sample_state());
  // Runs from no bytes at all to one byte short, and each length must also give a reason.
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::string reason;
    EXPECT_FALSE(parse_shared_state(good.substr(0, n), reason)) << n;
    EXPECT_FALSE(reason.empty());
  }
  // Every bit of the header, one bit of every body byte.
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      // The body holds over 4000 bytes, so flipping all eight bits of each would mean eight times
      // the parsing. Taking bit i % 8 still reaches every bit position across neighbouring bytes.
      if (i >= kSharedHeaderSize && bit != static_cast<int>(i % 8)) continue;
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
      std::string reason;
      ASSERT_FALSE(parse_shared_state(bad, reason)) << "byte " << i << " bit " << bit;
    }
  }
  // Re-signed flips reach the body's own checks: refused or accepted, never a crash.
  for (std::size_t i = kSharedHeaderSize; i < good.size(); i += 3) {
    // No result is checked, because some changed bytes, such as a cell's, are still valid values.
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0xA5);
    std::string reason;
    (void)parse_shared_state(resign(bad), reason);
  }
}

}  // namespace
}  // namespace corvelle
