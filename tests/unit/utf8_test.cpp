#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_names.hpp"
#include "term/key_decoder.hpp"
#include "text/glyphs.hpp"
#include "text/utf8_pieces.hpp"

namespace corvelle {
namespace {

using utf8::Form;

struct Case {
  const char* what;
  std::string bytes;
  Form form;
  std::size_t length;
  char32_t code_point = 0;
};

// Each form at the head of the bytes: what the one decoder makes of it.
const Case kCases[] = {
    // Well formed, at the edges of each length.
    {"ASCII", "A", Form::valid, 1, U'A'},
    {"last one-byte", "\x7f", Form::valid, 1, 0x7F},
    {"first two-byte", "\xc2\x80", Form::valid, 2, 0x80},
    {"last two-byte", "\xdf\xbf", Form::valid, 2, 0x7FF},
    {"first three-byte", "\xe0\xa0\x80", Form::valid, 3, 0x800},
    {"last before the surrogates", "\xed\x9f\xbf", Form::valid, 3, 0xD7FF},
    {"first after the surrogates", "\xee\x80\x80", Form::valid, 3, 0xE000},
    {"replacement character", "\xef\xbf\xbd", Form::valid, 3, 0xFFFD},
    {"first four-byte", "\xf0\x90\x80\x80", Form::valid, 4, 0x10000},
    {"last code point", "\xf4\x8f\xbf\xbf", Form::valid, 4, 0x10FFFF},
    // Bytes that start no character: taken alone.
    {"stray continuation",
     "\x80"
     "A",
     Form::malformed, 1},
    {"last continuation", "\xbf", Form::malformed, 1},
    {"C0 lead (overlong)", "\xc0\xaf", Form::malformed, 1},
    {"C1 lead (overlong)", "\xc1\xbf", Form::malformed, 1},
    {"F5 lead (beyond U+10FFFF)", "\xf5\x80\x80\x80", Form::malformed, 1},
    {"FE", "\xfe", Form::malformed, 1},
    {"FF", "\xff", Form::malformed, 1},
    // A second byte outside its lead's range: the lead alone.
    {"overlong three-byte", "\xe0\x80\xaf", Form::malformed, 1},
    {"overlong three-byte, highest", "\xe0\x9f\xbf", Form::malformed, 1},
    {"overlong four-byte", "\xf0\x8f\xbf\xbf", Form::malformed, 1},
    {"first surrogate", "\xed\xa0\x80", Form::malformed, 1},
    {"last surrogate", "\xed\xbf\xbf", Form::malformed, 1},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", Form::malformed, 1},
    {"two-byte lead before ASCII",
     "\xc3"
     "A",
     Form::malformed, 1},
    {"two-byte lead before a lead", "\xc3\xc3\xa9", Form::malformed, 1},
    // Broken later: the bytes that fitted so far, not the one that broke it.
    {"three-byte cut by ASCII",
     "\xe2\x82"
     "A",
     Form::malformed, 2},
    {"four-byte cut after two",
     "\xf0\x9f"
     "A",
     Form::malformed, 2},
    {"four-byte cut after three",
     "\xf0\x9f\x98"
     "A",
     Form::malformed, 3},
    {"four-byte cut by a lead", "\xf0\x9f\x98\xc3\xa9", Form::malformed, 3},
    // Cut short by the end of the bytes.
    {"two-byte lead at the end", "\xc3", Form::truncated, 1},
    {"three-byte, two of three", "\xe2\x82", Form::truncated, 2},
    {"four-byte, three of four", "\xf0\x9f\x98", Form::truncated, 3},
};

TEST(Utf8, OneRuleForEveryForm) {
  for (const Case& c : kCases) {
    utf8::Decoded d = utf8::decode(c.bytes);
    EXPECT_EQ(d.form, c.form) << c.what;
    EXPECT_EQ(d.length, c.length) << c.what;
    if (c.form == Form::valid) {
      EXPECT_EQ(std::uint32_t{d.code_point}, std::uint32_t{c.code_point}) << c.what;
      std::string back;
      utf8::append(back, c.code_point);
      EXPECT_EQ(back, c.bytes) << c.what << ": the encoder gives the same bytes";
    }
  }
}

TEST(Utf8, EveryCodePointRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string bytes;
    utf8::append(bytes, c);
    utf8::Decoded d = utf8::decode(bytes);
    ASSERT_EQ(d.form, Form::valid) << std::hex << std::uint32_t{c};
    ASSERT_EQ(std::uint32_t{d.code_point}, std::uint32_t{c});
    ASSERT_EQ(d.length, bytes.size());
  }
}

// The three readers apply the same rule, each in its own way: the key decoder
// drops a malformed sequence and waits for a truncated one, the program's
// texts show '?' for it, host names keep its bytes as they are.
TEST(Utf8, EveryReaderTakesTheSameSequences) {
  for (const Case& c : kCases) {
    if (c.form != Form::malformed) continue;
    std::string rest = c.bytes.substr(c.length);
    std::string text = c.bytes.substr(0, c.length) + "|";

    KeyDecoder keys;
    std::vector<Key> got;
    keys.feed(text, 0, got);
    EXPECT_EQ(got, (std::vector<Key>{Key{'|', 0}})) << c.what << ": the key decoder drops it";

    EXPECT_EQ(cp437_from_utf8(text), "?|") << c.what << ": a text shows one '?'";

    // A malformed name matches only the same bytes, whatever their case.
    EXPECT_TRUE(same_name_case_blind(text, text)) << c.what;
    EXPECT_EQ(fold_name(text), text) << c.what;
    EXPECT_FALSE(same_name_case_blind(text, "?|")) << c.what;
  }
}

TEST(Utf8, TruncatedInputWaitsInTheKeyDecoderAndEndsAWholeText) {
  for (const Case& c : kCases) {
    if (c.form != Form::truncated) continue;
    KeyDecoder keys;
    std::vector<Key> got;
    keys.feed(c.bytes, 0, got);
    EXPECT_TRUE(got.empty()) << c.what;
    EXPECT_EQ(keys.pending(), c.bytes) << c.what << ": kept for the rest of the character";
    EXPECT_EQ(cp437_from_utf8(c.bytes), "?") << c.what;
  }
}

TEST(Utf8, AnOverlongLetterIsNoLetterInAName) {
  // E0 81 81 would be 'A' if overlong forms were read: it must not match "a".
  EXPECT_FALSE(same_name_case_blind("\xe0\x81\x81", "a"));
  EXPECT_FALSE(same_name_case_blind("\xe0\x81\x81", "A"));
  EXPECT_EQ(short_name("\xe0\x81\x81.txt").view(), "___~1.TXT");
}

// A stream in pieces reaches its reader in whole characters: the same bytes
// in the same order, wherever the pieces were cut, and no piece handed on
// ends inside a character.
TEST(Utf8, PiecesOfAStreamAreHandedOnInWholeCharacters) {
  EXPECT_EQ(utf8::whole_prefix(""), 0u);
  EXPECT_EQ(utf8::whole_prefix("ab"), 2u);
  EXPECT_EQ(utf8::whole_prefix("a\xe2"), 1u);
  EXPECT_EQ(utf8::whole_prefix("a\xe2\x96"), 1u);
  EXPECT_EQ(utf8::whole_prefix("a\xe2\x96\x88"), 4u);
  EXPECT_EQ(utf8::whole_prefix("\xf0\x9f\x98"), 0u);
  EXPECT_EQ(utf8::whole_prefix("\xf0\x9f\x98\x80"), 4u);
  EXPECT_EQ(utf8::whole_prefix("a\x80\x80\x80"), 4u) << "stray continuations are nobody's rest";
  EXPECT_EQ(utf8::whole_prefix("a\xff"), 2u) << "a byte that starts nothing is passed on";

  const std::string stream = "\xe2\x95\x91 x\xe2\x96\x88\x1b[6b \xf0\x9f\x98\x80\xc3\xa9-\xe2";
  for (std::size_t first = 0; first <= stream.size(); ++first)
    for (std::size_t second = first; second <= stream.size(); ++second) {
      utf8::Pieces pieces;
      std::string got;
      auto sink = [&](std::string_view whole) {
        EXPECT_FALSE(whole.empty());
        EXPECT_EQ(utf8::whole_prefix(whole), whole.size()) << first << "," << second;
        got.append(whole);
      };
      pieces.pass(std::string_view(stream).substr(0, first), sink);
      pieces.pass(std::string_view(stream).substr(first, second - first), sink);
      pieces.pass(std::string_view(stream).substr(second), sink);
      EXPECT_EQ(got, stream.substr(0, stream.size() - 1))
          << first << "," << second << ": all but the last lead";
    }
}

}  // namespace
}  // namespace corvelle
