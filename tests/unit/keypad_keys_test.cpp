#include "term/keypad_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/key_decoder.hpp"

namespace corvelle {
namespace {

Key ch(std::uint8_t c) { return Key{c, 0}; }

std::vector<Key> decode(std::string_view bytes) {
  KeyDecoder d;
  std::vector<Key> out;
  d.feed(bytes, 0, out);
  EXPECT_EQ(d.pending(), "") << "left undecoded";
  return out;
}

TEST(KeypadKeys, ApplicationModeKeysAreTheKeysTheyStandFor) {
  struct Case {
    const char* bytes;
    Key key;
  };
  const Case cases[] = {
      {"\x1bOM", ch(13)},
      {"\x1bOp", ch('0')},
      {"\x1bOq", ch('1')},
      {"\x1bOr", ch('2')},
      {"\x1bOs", ch('3')},
      {"\x1bOt", ch('4')},
      {"\x1bOu", ch('5')},
      {"\x1bOv", ch('6')},
      {"\x1bOw", ch('7')},
      {"\x1bOx", ch('8')},
      {"\x1bOy", ch('9')},
      {"\x1bOj", ch('*')},
      {"\x1bOk", ch('+')},
      {"\x1bOl", ch('+')},
      {"\x1bOm", ch('-')},
      {"\x1bOn", ch('.')},
      {"\x1bOo", ch('/')},
      {"\x1bOX", ch('=')},
      {"\x1bOI", ch(9)},
      // With a modifier, as xterm sends Ctrl or Shift with a keypad key: the key itself.
      {"\x1bO5M", ch(13)},
      {"\x1bO2p", ch('0')},
      {"\x1bO1;5M", ch(13)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode(std::string(c.bytes) + "a"), (std::vector<Key>{c.key, ch('a')}))
        << testing::PrintToString(std::string(c.bytes));
}

TEST(KeypadKeys, KeypadEnterArrivingByteByByteIsOneEnter) {
  KeyDecoder d;
  std::vector<Key> out;
  d.feed("\x1b", 0, out);
  d.feed("O", 30, out);
  d.expire(60, out);  // within the deadline of the last byte: still waiting
  EXPECT_TRUE(out.empty());
  d.feed("M", 70, out);
  EXPECT_EQ(out, std::vector<Key>{ch(13)});
}

TEST(KeypadKeys, OnlyTheSingleShiftFormIsTheKeypad) {
  // ESC [ M begins a mouse report elsewhere; the cursor keys and PF keys keep their meaning.
  EXPECT_EQ(decode("\x1b[M"), std::vector<Key>{});
  EXPECT_EQ(decode("\x1bOA"), std::vector<Key>{(Key{0, scan::Up})});
  EXPECT_EQ(decode("\x1bOP"), std::vector<Key>{(Key{0, scan::F1})});
  EXPECT_EQ(keypad_application_key('Z'), std::nullopt);
}

}  // namespace
}  // namespace corvelle
