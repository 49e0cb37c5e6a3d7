#pragma once
// The module file: an 18-byte header, then the next module's program.
//   0-3   "CHN" 0x1A
//   4-5   format version, 1
//   6-7   size of the shared string area (layout_signature.hpp)
//   8-9   size of the shared numeric area
//   10-13 payload length
//   14-17 CRC-32 of the payload
// All numbers little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "handoff/layout_signature.hpp"

namespace corvelle {

constexpr std::size_t kModuleHeaderSize = 18;
constexpr std::uint16_t kModuleFormatVersion = 1;
// The largest program a module file may carry.
constexpr std::uint32_t kMaxModulePayload = 64u << 20;

using ModuleHeaderBytes = std::array<std::uint8_t, kModuleHeaderSize>;

struct ModuleHeader {
  bool magic_ok = true;
  std::uint16_t version = kModuleFormatVersion;
  std::uint16_t string_area = kSharedStringArea;
  std::uint16_t numeric_area = kSharedNumericArea;
  std::uint32_t payload_length = 0;
  std::uint32_t payload_crc = 0;
};

// Every field as it stands, with no check.
ModuleHeader decode_module_header(const ModuleHeaderBytes& bytes);
ModuleHeaderBytes encode_module_header(const ModuleHeader& header);

// A whole module file for a program.
std::string make_module_file(std::string_view payload);

}  // namespace corvelle
