#include "datapath/dir_search.hpp"

#include <array>
#include <cstring>

#include "platform/dosfs/files.hpp"

namespace corvelle {

namespace {

// The routine's own transfer area: the search state lives here between calls.
std::array<std::uint8_t, kTransferAreaSize> transfer_area{};

// Blanks the buffer over its length, then the name up to its NUL or the
// buffer's end.
void copy_found_name(std::string& buffer) {
  if (buffer.empty()) return;
  std::fill(buffer.begin(), buffer.end(), ' ');
  const std::uint8_t* name = transfer_area.data() + kFoundNameOffset;
  std::size_t room = kTransferAreaSize - kFoundNameOffset;
  for (std::size_t i = 0; i < room && i < buffer.size() && name[i] != 0; ++i)
    buffer[i] = static_cast<char>(name[i]);
}

void finish(int code, std::string& buffer, std::int16_t& result) {
  if (code != 0) {
    result = static_cast<std::int16_t>(code);
    return;
  }
  copy_found_name(buffer);
  result = 0;
}

}  // namespace

void find_first(Runtime& rt, std::string& pattern, std::string& buffer, std::int16_t& result) {
  rt.host.files.set_transfer_area(transfer_area.data());
  // Terminated in place for the call and restored after it; the string's
  // own storage is never written past its end.
  pattern.push_back('\0');
  int code = rt.host.files.find_first(pattern.c_str(), 0);
  pattern.pop_back();
  finish(code, buffer, result);
}

void find_next(Runtime& rt, std::string& buffer, std::int16_t& result) {
  rt.host.files.set_transfer_area(transfer_area.data());
  finish(rt.host.files.find_next(), buffer, result);
}

}  // namespace corvelle
