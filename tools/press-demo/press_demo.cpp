// press-demo: the demo's next module. It keeps the screen it received, shows
// the data path and the proration table it finds in PRORAT.DAT in a small
// box, and ends on ESC or ENTER.
#include <cstdint>
#include <string>
#include <vector>

#include "console/file_table.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "program/module_main.hpp"
#include "dos/dos_codes.hpp"
#include "text/glyphs.hpp"

namespace corvelle {
namespace {

constexpr int kTop = 7;
constexpr int kLeft = 21;
constexpr int kInner = 38;  // columns between the box's sides

// The lines of PRORAT.DAT without their line ends, or nothing when it
// cannot be read.
std::vector<std::string> read_table(Runtime& rt, const std::string& data_path) {
  Opened file = rt.host.files.open(data_path + "PRORAT.DAT", 0);
  if (file.code != dos::ok) return {};
  std::string text;
  std::uint8_t buf[256];
  for (;;) {
    Moved got = rt.host.files.read(file.handle, buf, sizeof buf);
    if (got.code != dos::ok || got.bytes == 0) break;
    text.append(reinterpret_cast<const char*>(buf), got.bytes);
    if (text.size() > 4096) break;
  }
  rt.host.files.close(file.handle);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// One inner row: the text cut or padded to the box's width, between sides.
std::string box_row(std::string_view text) {
  std::string row = cp437_from_utf8("║");
  std::string inner(text.substr(0, kInner));
  inner.resize(kInner, ' ');
  return row + inner + cp437_from_utf8("║");
}

std::vector<std::string> box_rows(const std::string& data_path, const std::vector<std::string>& table) {
  std::vector<std::string> rows;
  std::string bar;
  for (int i = 0; i < kInner; ++i) bar += cp437_from_utf8("═");
  rows.push_back(cp437_from_utf8("╔") + bar + cp437_from_utf8("╗"));
  rows.push_back(box_row(" PRESS OFFICE - CORVELLE FASHIONS LTD"));
  rows.push_back(box_row(""));
  rows.push_back(box_row(" Data path:"));
  std::string shown = data_path.size() > kInner - 4 ? data_path.substr(0, kInner - 7) + "..." : data_path;
  rows.push_back(box_row("  \"" + shown + "\""));
  rows.push_back(box_row(""));
  if (table.empty()) {
    rows.push_back(box_row(" PRORAT.DAT cannot be read."));
  } else {
    rows.push_back(box_row(" Proration table (PRORAT.DAT):"));
    for (std::size_t i = 0; i < table.size() && i < 12; i += 4) {
      std::string line = " ";
      for (std::size_t k = i; k < i + 4 && k < table.size(); ++k) {
        std::string number = std::to_string(k + 1);
        line += std::string(3 - number.size(), ' ') + number + ": " + table[k].substr(0, 3) + " ";
      }
      rows.push_back(box_row(line));
    }
  }
  rows.push_back(box_row(""));
  rows.push_back(box_row(" ESC or ENTER ends the demo."));
  rows.push_back(cp437_from_utf8("╚") + bar + cp437_from_utf8("╝"));
  return rows;
}

void press_demo(Runtime& rt, ModuleStart& start) {
  auto rows = box_rows(start.data_path, read_table(rt, start.data_path));
  select_output(rt.files, -1);
  set_colours(rt, 15, 1, -1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    set_cursor(rt, kTop + static_cast<int>(i), kLeft);
    print_text(rt, rows[i]);
  }
  set_colours(rt, 7, 0, -1);
  for (;;) {
    wait_for_key(rt);
    std::string key = poll_keyboard(rt);
    if (key == "\x1b" || key == "\r") break;
  }
  clear_screen(rt);
}

}  // namespace
}  // namespace corvelle

int main() { return corvelle::module_main(corvelle::press_demo, corvelle::CursorAtTheEnd::below_the_screen); }
