// The module header. Invariants: every field reads back as written, and
// any 18 bytes with the magic read and write back unchanged; a module file
// made for a payload announces its length and checksum.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_check.hpp"
#include "handoff/crc32.hpp"
#include "handoff/module_header.hpp"

using namespace corvelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= kModuleHeaderSize) {
    ModuleHeaderBytes bytes;
    std::memcpy(bytes.data(), data, bytes.size());
    ModuleHeader h = decode_module_header(bytes);
    FUZZ_CHECK(h.magic_ok == (std::memcmp(data, "CHN\x1a", 4) == 0));
    if (h.magic_ok) FUZZ_CHECK(encode_module_header(h) == bytes);
    ModuleHeader again = decode_module_header(encode_module_header(h));
    FUZZ_CHECK(again.version == h.version && again.string_area == h.string_area &&
               again.numeric_area == h.numeric_area && again.payload_length == h.payload_length &&
               again.payload_crc == h.payload_crc);
    FUZZ_CHECK(again.magic_ok == h.magic_ok);
  }
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  std::string file = make_module_file(payload);
  FUZZ_CHECK(file.size() == kModuleHeaderSize + size);
  ModuleHeaderBytes head;
  std::memcpy(head.data(), file.data(), head.size());
  ModuleHeader h = decode_module_header(head);
  FUZZ_CHECK(h.magic_ok && h.version == kModuleFormatVersion);
  FUZZ_CHECK(h.string_area == kSharedStringArea && h.numeric_area == kSharedNumericArea);
  FUZZ_CHECK(h.payload_length == size);
  FUZZ_CHECK(h.payload_crc == crc32(payload));
  FUZZ_CHECK(std::string_view(file).substr(kModuleHeaderSize) == payload);
  return 0;
}
