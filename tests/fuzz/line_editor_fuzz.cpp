// The line editor fed any keys (as the terminal's bytes, then ENTER).
// Invariants: the text never exceeds its limit and holds only codes 32-255;
// the screen's cells from where the field began show exactly the text, with
// a blank after it and the cursor there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/runtime.hpp"
#include "console/screen.hpp"
#include "fuzz_check.hpp"
#include "platform/posix_files.hpp"
#include "platform/memory_tty.hpp"

using namespace corvelle;

namespace {

constexpr int kFieldRow = 8;
constexpr int kFieldCol = 21;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryTty tty;
  PosixFiles files;  // never used: the editor touches no file
  Runtime rt(Host{tty, files, nullptr, 50});
  start_fresh(rt);
  set_cursor(rt, kFieldRow, kFieldCol);
  tty.type(std::string_view(reinterpret_cast<const char*>(data), size));
  tty.type_at(tty.clock_ms + 1000, "\r");  // after any ESC's deadline

  std::string line;
  try {
    line = read_line(rt);
  } catch (const RunEnded&) {
    return 0;  // the keys ran out before an ENTER the editor saw
  }
  FUZZ_CHECK(line.size() <= kMaxLineLength);
  int at = (kFieldRow - 1) * kCols + (kFieldCol - 1);
  for (char c : line) {
    FUZZ_CHECK(static_cast<std::uint8_t>(c) >= 32);
    FUZZ_CHECK(rt.con.screen.cells[at++].ch == static_cast<std::uint8_t>(c));
  }
  FUZZ_CHECK(rt.con.screen.cells[at].ch == ' ');
  FUZZ_CHECK((rt.con.screen.row - 1) * kCols + (rt.con.screen.col - 1) == at);
  return 0;
}
