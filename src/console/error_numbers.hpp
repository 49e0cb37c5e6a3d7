#pragma once
// The run-time error numbers: one table for the whole runtime. A type of
// their own, apart from the host's DOS codes (dos_codes.hpp); the DOS codes
// become these in console/dos_errors.cpp only.
#include <cstdint>

namespace corvelle {

enum class ErrorNumber : std::int16_t {
  none = 0,
  out_of_memory = 2,  // string space, or a module too large
  bad_file_mode = 7,
  file_already_open = 9,
  too_many_files = 10,
  disk_full = 12,  // a write stored fewer bytes
  file_not_found = 16,
  module_unreadable = 17,
  illegal_argument = 20,  // out-of-range argument, module name too long
  file_refused = 21,      // the host refused an open, write or delete
  file_not_open = 22,
  out_of_data = 24,
  layout_mismatch = 26,
  overflow = 34,
  field_overflow = 50,     // a record longer than its file's record length
  input_past_end = 62,     // a read with nothing left in the file
  bad_record_number = 63,  // a record or position out of range
};

// The number as the report shows it and a module's ERR holds it.
constexpr std::int16_t error_value(ErrorNumber n) { return static_cast<std::int16_t>(n); }

namespace err {
using enum ErrorNumber;
}

}  // namespace corvelle
