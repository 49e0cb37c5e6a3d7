#include "prorate/proration.hpp"

#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "console/error_numbers.hpp"
#include "console/errors.hpp"
#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"

namespace corvelle {

namespace {

// A number to a 16-bit integer: rounded to the nearest whole number, error 34
// outside -32768..32767.
std::int16_t to_int16(Runtime& rt, double v, Where where = Where::current()) {
  double r = std::nearbyint(v);
  if (!(r >= -32768.0 && r <= 32767.0)) raise_error(rt.err, err::overflow, where);
  return static_cast<std::int16_t>(r);
}

// The integer part of ten times the next value, converted. (The draw value
// is a whole number: single precision would hold it exactly wherever the
// conversion accepts it, so it stays a double here.)
std::int16_t draw_digit(Runtime& rt, const std::function<double()>& next) {
  return to_int16(rt, std::floor(next() * 10.0));
}

}  // namespace

void draw_proration_table(Runtime& rt, ProrationTable& table, const std::function<double()>& next) {
  for (int i = 0; i < kProrationPairs; ++i) {
    for (;;) {
      std::int16_t digit = draw_digit(rt, next);
      if (digit == 0) continue;
      table.first[i] = digit;
      digit = draw_digit(rt, next);
      if (digit == 0) continue;  // the pair's first digit goes too
      table.second[i] = digit;
      break;
    }
  }
}

namespace {

// The table drawn in memory first, then the file.
void write_table_file(Runtime& rt, std::string_view data_path, ProrationTable& table, RandomSource& random) {
  draw_proration_table(rt, table, [&random] { return random.next(); });

  std::string name = std::string(data_path) + "PRORAT.DAT";
  // Written beside the old file and put in its place at the close, so that
  // PRORAT.DAT is the old table or the new one, complete, at every moment.
  open_replacement(rt.files, name, 1, kRecordLength);
  for (int i = 0; i < kProrationPairs; ++i) {
    select_output(rt.files, 1);
    print_number(rt, static_cast<long>(table.first[i]));
    print_char(rt, ',');
    print_number(rt, static_cast<long>(table.second[i]));
    print_char(rt, 13);
  }
  close_file(rt.files, 1);
  // File number 1 is closed now: a later print must not find it selected.
  select_output(rt.files, -1);
}

}  // namespace

void write_proration_table(Runtime& rt, std::string_view data_path, ProrationTable& table,
                           RandomSource& random, Where where) {
  try {
    write_table_file(rt, data_path, table, random);
  } catch (const std::bad_alloc&) {
    // A replacement still open is abandoned when the run ends.
    out_of_string_space(rt.err, where);
  }
}

}  // namespace corvelle
