#pragma once
// CRC-32 (the reflected 0xEDB88320 polynomial), for the module file's payload
// and the shared state.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvelle {

// Continues a checksum over more bytes; start with crc = 0.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

inline std::uint32_t crc32(std::string_view bytes) {
  return crc32_update(0, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace corvelle
