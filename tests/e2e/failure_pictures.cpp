/*
 * Turns a failed comparison into three SVG files and a text that names them. The wanted rows and
 * the live terminal both become cell grids of the terminal's size, and the cells whose characters
 * differ are gathered into one list that frames them in every picture. Attributes take no part in
 * that list. Files are numbered per output directory within the process, so a later failure in the
 * same test does not overwrite an earlier one.
 */
#include "failure_pictures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "text/utf8.hpp"
#include "screen_pictures.hpp"

namespace corvelle::e2e {

namespace fs = std::filesystem;

namespace {

// One element per character, with U+FFFD for an invalid sequence so the columns after it still
// line up. The loop relies on decode reporting a length of at least one for invalid input too.
std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  while (!utf8.empty()) {
    utf8::Decoded d = utf8::decode(utf8);
    out.push_back(d.form == utf8::Form::valid ? d.code_point : U'\uFFFD');
    utf8.remove_prefix(d.length);
  }
  return out;
}

// The double limits let the terminal be larger or smaller than the wanted screen; cells beyond the
// wanted text stay blank.
screen_svg::CellScreen expected_cells(const expected::Screen& want, int rows, int cols) {
  screen_svg::CellScreen out = screen_svg::CellScreen::blank(rows, cols);
  for (int r = 1; r <= rows && r <= static_cast<int>(want.size()); ++r) {
    std::vector<char32_t> row = code_points(want[r - 1]);
    for (int c = 1; c <= cols && c <= static_cast<int>(row.size()); ++c) out.at(r, c).ch = row[c - 1];
  }
  return out;
}

// Parameterised test names contain slashes, as in "Signals/SignalEndings", which would otherwise
// become nested directories.
std::string file_safe(std::string name) {
  for (char& ch : name)
    if (ch == '/' || ch == ' ') ch = '_';
  return name;
}

// Per test, how many failures have written pictures so far.
int next_number(const std::string& test) {
  static std::map<std::string, int> counts;
  return ++counts[test];
}

std::string write(const fs::path& file, const std::string& svg) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << svg;
  // Closing flushes the buffer, so a write error that appears only then is still seen by the test
  // below, as is a failed open.
  out.close();
  if (!out) return "(could not write " + file.string() + ")";
  return file.string();
}

}  // namespace

fs::path test_output_dir() {
  const char* base = std::getenv("CORVELLE_TEST_OUTPUT_DIR");
  // An unset and an empty variable both fall back to the build directory.
  fs::path dir = base && *base ? fs::path(base) : fs::path(CORVELLE_BUILD_DIR) / "test-output";
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (info) dir /= file_safe(std::string(info->test_suite_name()) + "." + info->name());
  return dir;
}

std::string write_failure_pictures(const PtySession& s, const expected::Screen& want) {
  const fs::path dir = test_output_dir();
  // With an error_code a failure to create the directory does not throw, and the caller's own list
  // of differing rows still reaches the message.
  std::error_code err;
  fs::create_directories(dir, err);
  if (err) return "pictures: could not create " + dir.string() + ": " + err.message() + "\n";

  screen_svg::CellScreen got = cell_screen(s);
  screen_svg::CellScreen wanted = expected_cells(want, s.rows(), s.cols());
  std::vector<screen_svg::Position> differ;
  for (int r = 1; r <= got.rows; ++r)
    for (int c = 1; c <= got.cols; ++c)
      if (got.at(r, c).ch != wanted.at(r, c).ch) differ.push_back({r, c});

  screen_svg::PictureOptions actual_options = cursor_options(s);
  actual_options.blink = screen_svg::BlinkShown::Marked;
  actual_options.outlined = differ;
  actual_options.title = "actual";
  screen_svg::PictureOptions expected_options;
  expected_options.blink = screen_svg::BlinkShown::Marked;
  expected_options.outlined = differ;
  expected_options.title = "expected (text only)";

  const std::string n = std::to_string(next_number(dir.string()));
  const std::string expected_file =
      write(dir / (n + "-expected.svg"), screen_svg::picture(wanted, expected_options));
  const std::string actual_file = write(dir / (n + "-actual.svg"), screen_svg::picture(got, actual_options));
  const std::string both_file =
      write(dir / (n + "-side-by-side.svg"),
            screen_svg::side_by_side(
                {{"expected (text only)", wanted, expected_options}, {"actual", got, actual_options}}));
  return "pictures (" + std::to_string(differ.size()) + " cells differ, framed): " + both_file +
         "\n  expected: " + expected_file + "\n  actual:   " + actual_file + "\n";
}

}  // namespace corvelle::e2e
