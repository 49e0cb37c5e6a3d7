#pragma once
// The DOS error codes that the host's file and find services answer with.
// A type of their own: the runtime's error numbers are another (2 is "file
// not found" here and "out of string space" there), and the one place
// that turns these into those is console/dos_errors.cpp.
#include <cstdint>

namespace corvelle {

enum class DosCode : std::uint8_t {
  ok = 0,
  file_not_found = 2,
  path_not_found = 3,
  too_many_open_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  not_enough_memory = 8,
  no_more_files = 18,
  write_fault = 29,
  read_fault = 30,
  general_failure = 31,
  sharing_violation = 32,
  disk_full = 39,  // only from a write or a create that the disk cannot hold
};

// The number DOS answered with, where a number is wanted (an exit status,
// a message).
constexpr int dos_number(DosCode code) { return static_cast<int>(code); }

namespace dos {
using enum DosCode;
}

}  // namespace corvelle
