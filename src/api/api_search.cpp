/*
 * Finds files through the host and unpacks each hit from the byte area kept in the Module.
 * find_next takes no pattern: it continues an earlier find_first, and both use the same area.
 */
#include <cstring>

#include "api/api_access.hpp"
#include "console/screen.hpp"
#include "corvelle/files.hpp"
#include "dos/dos_codes.hpp"

namespace corvelle::api {

namespace {

// Low byte first: 0x34, 0x12 gives 0x1234.
std::uint16_t word_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The entry the host left in the transfer area, in the DOS find layout.
std::optional<FoundFile> found(Module& m, DosCode code) {
  // Stored before the test, so find_code also tells why a search gave nullopt.
  m.find_code = static_cast<int>(code);
  if (code != dos::ok) return std::nullopt;
  const std::uint8_t* area = m.find_area.data();
  FoundFile f;
  f.attributes = area[21];
  f.time = word_at(area + 22);
  f.date = word_at(area + 24);
  f.size = static_cast<std::uint32_t>(word_at(area + 26)) | static_cast<std::uint32_t>(word_at(area + 28))
                                                                << 16;
  const auto* name = reinterpret_cast<const char*>(area + kFoundNameOffset);
  f.name.assign(name, strnlen(name, kTransferAreaSize - kFoundNameOffset));
  return f;
}

}  // namespace

std::optional<FoundFile> find_first(Module& m, std::string_view pattern, std::uint8_t attributes) {
  corvelle::flush_screen(m.rt);
  m.rt.host.files.set_transfer_area(m.find_area.data());
  // A string_view need not end in a NUL; the copy's c_str() does.
  std::string terminated(pattern);
  return found(m, m.rt.host.files.find_first(terminated.c_str(), attributes));
}

std::optional<FoundFile> find_next(Module& m) {
  // Set on each call, so the result lands in this module's area even if another was set since.
  m.rt.host.files.set_transfer_area(m.find_area.data());
  return found(m, m.rt.host.files.find_next());
}

int find_code(const Module& m) { return m.find_code; }

}  // namespace corvelle::api
