#pragma once
// The error state of a run: the last error, the trap, and what the report
// needs when string space runs out.
#include <cstddef>
#include <source_location>
#include <vector>

#include "console/error_numbers.hpp"

namespace corvelle {

struct ErrorState {
  ErrorNumber last = ErrorNumber::none;
  bool trap_armed = false;
  bool handling = false;
  std::source_location place;  // the failing request, for the report
  // Room held back for the run: given up when string space runs out, so the
  // error report can still be drawn.
  std::vector<std::byte> reserve;
  bool out_of_string_space = false;  // place is the request that ran out
  bool ending = false;               // the run's end is closing the files
};

}  // namespace corvelle
