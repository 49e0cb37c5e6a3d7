#pragma once
// The DOS layer's calls in the form the tables of cases use: the code comes
// back, the handle or the count lands where DOS left it in a register.
#include <cstdint>
#include <ostream>
#include <string_view>

#include "console/error_numbers.hpp"
#include "dos/files.hpp"

namespace corvelle {

// Failures print the numbers, not the bytes.
inline void PrintTo(DosCode code, std::ostream* os) { *os << "DOS code " << dos_number(code); }
inline void PrintTo(ErrorNumber n, std::ostream* os) { *os << "error " << error_value(n); }

}  // namespace corvelle

namespace corvelle::testing {

inline DosCode open_into(FileHost& f, std::string_view name, std::uint8_t access, int& handle) {
  Opened o = f.open(name, access);
  handle = o.handle;
  return o.code;
}
inline DosCode create_into(FileHost& f, std::string_view name, int& handle) {
  Opened o = f.create(name);
  handle = o.handle;
  return o.code;
}
inline DosCode replacement_into(FileHost& f, std::string_view name, int& handle) {
  Opened o = f.create_replacement(name);
  handle = o.handle;
  return o.code;
}
inline DosCode read_into(FileHost& f, int handle, std::uint8_t* data, std::size_t n, std::size_t& got) {
  Moved m = f.read(handle, data, n);
  got = m.bytes;
  return m.code;
}
inline DosCode write_into(FileHost& f, int handle, const std::uint8_t* data, std::size_t n,
                          std::size_t& written) {
  Moved m = f.write(handle, data, n);
  written = m.bytes;
  return m.code;
}
inline DosCode seek_end_into(FileHost& f, int handle, std::uint64_t& position) {
  Position p = f.seek_end(handle);
  position = p.offset;
  return p.code;
}

}  // namespace corvelle::testing
