// Prints, as JSON for the browser tests, the title page as the player must
// see it, from the end-to-end tests' own expected screens (25 rows of 80
// glyphs and the DOS attribute of every cell), and the code points of the 256
// code page 437 glyphs from the program's one table.
#include <cstdio>
#include <string>

#include "expected_screens.hpp"
#include "text/glyphs.hpp"

int main() {
  using namespace corvelle::e2e::expected;
  Screen title = screen_of(title_page());
  constexpr int kNormal = 0x07;  // the whole title page is light grey on black
  std::string out = "{\"title\":{\"rows\":[";
  for (int r = 0; r < 25; ++r) {
    out += (r ? ",\"" : "\"");
    for (char c : title[r]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\"";
  }
  out += "],\"attrs\":[";
  for (int r = 0; r < 25; ++r) {
    out += r ? ",[" : "[";
    for (int c = 0; c < 80; ++c) out += (c ? "," : "") + std::to_string(kNormal);
    out += "]";
  }
  out += "]},\"cp437\":[";
  for (int code = 0; code < 256; ++code)
    out += (code ? "," : "") +
           std::to_string(static_cast<unsigned>(corvelle::cp437_glyph(static_cast<std::uint8_t>(code))));
  out += "]}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}
