#pragma once
// A runtime on the in-memory terminal and the real file layer in a
// temporary directory, and ways to look at its screen.
#include <string>

#include "console/runtime.hpp"
#include "text/glyphs.hpp"
#include "platform/memory_tty.hpp"
#include "temp_files.hpp"

namespace corvelle::testing {

struct TestRuntime {
  MemoryTty tty;
  TempFiles files;
  Runtime rt{Host{tty, files, nullptr, 50}};

  TestRuntime() { start_fresh(rt); }

  // Row r as UTF-8 of its glyphs.
  std::string row_text(int r) const {
    std::string out;
    for (int c = 1; c <= kCols; ++c) out += cp437_utf8(rt.con.screen.at(r, c).ch);
    return out;
  }
  std::uint8_t ch(int r, int c) const { return rt.con.screen.at(r, c).ch; }
  std::uint8_t attr(int r, int c) const { return rt.con.screen.at(r, c).attr; }
  int row() const { return rt.con.screen.row; }
  int col() const { return rt.con.screen.col; }
};

}  // namespace corvelle::testing
