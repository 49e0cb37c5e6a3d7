// The module file's header and the CRC-32 that guards its payload.
#include <gtest/gtest.h>

#include <string>

#include "handoff/crc32.hpp"
#include "handoff/module_header.hpp"

namespace corvelle {
namespace {

// Empty input gives 0 because the inversion at the start and the one at the end cancel out.
// 0xCBF43926 is the usual check value of this CRC for the nine digits.
TEST(Crc32, KnownValues) {
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

// A finished CRC can be passed back in to go on from it, with 0 as the start: here 10 bytes, then
// the other 33.
TEST(Crc32, ContinuesAcrossPieces) {
  std::string text = "The quick brown fox jumps over the lazy dog";
  auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  std::uint32_t crc = crc32_update(0, p, 10);
  crc = crc32_update(crc, p + 10, text.size() - 10);
  EXPECT_EQ(crc, crc32(text));
}

TEST(ModuleHeader, FileLayoutByteForByte) {
  // The literal is split because a hex escape swallows the hex digits after it: unsplit, the E
  // would become part of \x7f.
  std::string payload =
      "\x7f"
      "ELF payload";
  std::string file = make_module_file(payload);
  ASSERT_EQ(file.size(), kModuleHeaderSize + payload.size());
  std::uint32_t crc = crc32(payload);
  // Explicit lengths keep the zero bytes in the strings. Numbers stand low byte first: the payload
  // is 1 + 11 = 12 bytes, hence 0C 00 00 00.
  std::string expected = std::string("CHN\x1A", 4) + std::string("\x01\x00", 2) + std::string("\x84\x00", 2) +
                         std::string("\xD4\x00", 2) + std::string("\x0C\x00\x00\x00", 4);
  for (int i = 0; i < 4; ++i) expected.push_back(static_cast<char>(crc >> (8 * i)));
  EXPECT_EQ(file.substr(0, kModuleHeaderSize), expected);
  EXPECT_EQ(file.substr(kModuleHeaderSize), payload);
}

TEST(ModuleHeader, DecodeReadsEveryFieldAsItStands) {
  // The bytes within each number differ, so a swapped byte order or a mixed-up field shows.
  ModuleHeader h;
  h.version = 0x0302;
  h.string_area = 0x1234;
  h.numeric_area = 0xBEEF;
  h.payload_length = 0x01020304;
  h.payload_crc = 0xA1B2C3D4;
  ModuleHeader back = decode_module_header(encode_module_header(h));
  EXPECT_TRUE(back.magic_ok);
  EXPECT_EQ(back.version, 0x0302);
  EXPECT_EQ(back.string_area, 0x1234);
  EXPECT_EQ(back.numeric_area, 0xBEEF);
  EXPECT_EQ(back.payload_length, 0x01020304u);
  EXPECT_EQ(back.payload_crc, 0xA1B2C3D4u);
}

TEST(ModuleHeader, AnyOtherMagicIsRecognised) {
  std::string file = make_module_file("x");
  for (int i = 0; i < 4; ++i) {
    ModuleHeaderBytes b{};
    for (std::size_t k = 0; k < kModuleHeaderSize; ++k) b[k] = static_cast<std::uint8_t>(file[k]);
    // One flipped bit is enough to spoil the magic; 0x20 turns 'C' into 'c', so the letters' case
    // counts too.
    b[i] ^= 0x20;
    EXPECT_FALSE(decode_module_header(b).magic_ok) << "byte " << i;
  }
}

}  // namespace
}  // namespace corvelle
