/*
 * Packs and unpacks the module header at fixed offsets, low byte first, so the host's byte order
 * plays no part. Decoding judges only the magic, reported as a flag; the other fields are left for
 * the caller to check. A module file is an encoded header followed by its payload.
 */
#include "handoff/module_header.hpp"

#include "handoff/crc32.hpp"

namespace corvelle {

namespace {

constexpr std::uint8_t kMagic[4] = {'C', 'H', 'N', 0x1A};

std::uint16_t get16(const ModuleHeaderBytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t get32(const ModuleHeaderBytes& b, std::size_t at) {
  // Each byte is widened to unsigned first: as a promoted int, a top byte of 0x80 shifted by 24
  // would reach the sign bit.
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void put16(ModuleHeaderBytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(ModuleHeaderBytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

ModuleHeader decode_module_header(const ModuleHeaderBytes& bytes) {
  ModuleHeader h;
  h.magic_ok =
      bytes[0] == kMagic[0] && bytes[1] == kMagic[1] && bytes[2] == kMagic[2] && bytes[3] == kMagic[3];
  h.version = get16(bytes, 4);
  h.string_area = get16(bytes, 6);
  h.numeric_area = get16(bytes, 8);
  h.payload_length = get32(bytes, 10);
  h.payload_crc = get32(bytes, 14);
  return h;
}

ModuleHeaderBytes encode_module_header(const ModuleHeader& header) {
  ModuleHeaderBytes b{};
  for (int i = 0; i < 4; ++i) b[i] = kMagic[i];
  // Spoils the last magic byte, so a header with magic_ok false decodes as false again.
  if (!header.magic_ok) b[3] = 0;
  put16(b, 4, header.version);
  put16(b, 6, header.string_area);
  put16(b, 8, header.numeric_area);
  put32(b, 10, header.payload_length);
  put32(b, 14, header.payload_crc);
  return b;
}

std::string make_module_file(std::string_view payload) {
  // The defaults already hold the magic, version and area sizes; only length and checksum depend
  // on the payload.
  ModuleHeader h;
  h.payload_length = static_cast<std::uint32_t>(payload.size());
  h.payload_crc = crc32(payload);
  auto b = encode_module_header(h);
  std::string file(b.begin(), b.end());
  file.append(payload);
  return file;
}

}  // namespace corvelle
