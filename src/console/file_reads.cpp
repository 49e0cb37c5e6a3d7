#include "console/file_reads.hpp"

#include <algorithm>

#include "console/dos_errors.hpp"
#include "console/error_numbers.hpp"
#include "console/file_records.hpp"
#include "console/file_table.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"
#include "dos/dos_codes.hpp"

namespace corvelle {

namespace {

// The input channel's file. It may have been closed since it was selected
// (22), or its number given to a file in another mode (7).
OpenFile& input_file(Runtime& rt, Where where) {
  OpenFile* f = open_slot(rt.files, rt.files.channels.input);
  if (!f) raise_error(rt.err, err::file_not_open, where);
  if (f->mode != 'I') raise_error(rt.err, err::bad_file_mode, where);
  return *f;
}

// The next byte without taking it, or -1 at the end of the file. The host is
// asked for a record length at a time, as the writes give it their bytes.
int next_byte(Runtime& rt, OpenFile& f, Where where) {
  if (f.read_taken == f.read_ahead.size()) {
    flush_screen(rt);
    f.read_ahead.resize(std::max<std::size_t>(f.record_length, 1));
    f.read_taken = 0;
    Moved got = rt.host.files.read(f.handle, f.read_ahead.data(), f.read_ahead.size());
    f.read_ahead.resize(got.code == dos::ok ? got.bytes : 0);
    if (got.code != dos::ok) raise_error(rt.err, error_for(DosStep::file, got.code), where);
    if (got.bytes == 0) return -1;
  }
  return f.read_ahead[f.read_taken];
}

// Bytes up to the end of the line, or up to a comma as well when `at_comma`.
std::string read_text(Runtime& rt, bool at_comma, Where where) {
  if (rt.files.channels.input == -1) return read_line(rt);
  OpenFile& f = input_file(rt, where);
  if (next_byte(rt, f, where) < 0) raise_error(rt.err, err::input_past_end, where);
  std::string text;
  while (text.size() < kMaxReadText) {
    int b = next_byte(rt, f, where);
    if (b < 0) break;
    ++f.read_taken;
    if (b == '\n') {
      if (!text.empty() && text.back() == '\r') text.pop_back();
      break;
    }
    if (at_comma && b == ',') break;
    text.push_back(static_cast<char>(b));
  }
  // A part cut at the longest text: its last CR may begin the line's end.
  if (text.size() == kMaxReadText && text.back() == '\r' && next_byte(rt, f, where) == '\n') {
    text.pop_back();
    ++f.read_taken;
  }
  return text;
}

}  // namespace

std::string read_text_line(Runtime& rt, Where where) { return read_text(rt, false, where); }

std::string read_field(Runtime& rt, Where where) { return read_text(rt, true, where); }

bool end_of_file(Runtime& rt, std::int16_t number, Where where) {
  OpenFile* f = open_slot(rt.files, number);
  if (!f) raise_error(rt.err, err::file_not_open, where);
  if (f->mode == 'I') return next_byte(rt, *f, where) < 0;
  if (f->mode == 'R') return file_position(rt, number, where) > records_in(rt, *f, where);
  raise_error(rt.err, err::bad_file_mode, where);
}

}  // namespace corvelle
