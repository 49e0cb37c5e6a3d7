// Starts the program on a pseudo-terminal, takes its title page as written
// and as shown, and writes them as a C header for the peers that draw the
// same page: capture_title PROGRAM OUTPUT.H
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pty_child.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PROGRAM OUTPUT.H\n", argv[0]);
    return 2;
  }
  std::string program = std::filesystem::absolute(argv[1]).string();
  std::string dir = std::filesystem::temp_directory_path().string();
  bench::PtyChild child({program}, dir);
  child.read_until(1, 10000);  // however loaded the machine, the page comes
  child.read_until_quiet(300);
  bench::Shown s = child.shown();
  child.end();
  if (child.output().empty()) {
    std::fprintf(stderr, "capture_title: %s wrote nothing\n", program.c_str());
    return 1;
  }

  std::ofstream out(argv[2]);
  out << "/* The program's title page, captured by capture_title. */\n";
  out << "static const unsigned char kTitleBytes[] = {";
  for (std::size_t i = 0; i < child.output().size(); ++i)
    out << (i % 16 ? "" : "\n ") << static_cast<unsigned>(static_cast<unsigned char>(child.output()[i]))
        << ',';
  out << "\n};\n";
  out << "static const char* const kTitleGlyphs[25 * 80] = {";
  for (std::size_t i = 0; i < s.cells.size(); ++i) {
    out << (i % 8 ? " " : "\n ") << '"';
    for (unsigned char ch : s.cells[i].glyph.empty() ? std::string(" ") : s.cells[i].glyph) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out << hex;
    }
    out << "\",";
  }
  out << "\n};\n";
  out << "static const short kTitleAttrs[25 * 80] = {";
  for (std::size_t i = 0; i < s.cells.size(); ++i) out << (i % 20 ? " " : "\n ") << s.cells[i].attr << ',';
  out << "\n};\n";
  out << "static const int kTitleCursorRow = " << s.row << ", kTitleCursorCol = " << s.col << ";\n";
  return out ? 0 : 1;
}
