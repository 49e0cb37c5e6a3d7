#pragma once
// Numbered errors, the one trap, the error report and the end of the run.
// Raising an error throws: TrappedError reaches the main sequence's trap, and
// RunEnded reaches only main, which restores the terminal and exits.
#include <cstdint>
#include <source_location>

#include "console/error_numbers.hpp"
#include "console/runtime.hpp"

namespace corvelle {

struct TrappedError {
  ErrorNumber number;
};

struct RunEnded {
  int status;
};

using Where = std::source_location;

// Raises error n for the request at `where`. never_trapped: errors that always
// give the report (2 for string space, 20 from the cursor and colours).
[[noreturn]] void raise_error(Runtime& rt, ErrorNumber n, Where where = Where::current(),
                              bool never_trapped = false);

// String space exhausted in the request at `where` (std::bad_alloc): error
// 2, never trapped. The run's reserve is given up first.
[[noreturn]] void out_of_string_space(Runtime& rt, Where where);

void arm_trap(Runtime& rt);
// Ends the handling of an error; the caller continues at the target.
void resume(Runtime& rt);
ErrorNumber last_error(const Runtime& rt);

// "Run-time error #n at address XXXX:XXXX" at the cursor, then the end of the run.
[[noreturn]] void error_report(Runtime& rt, ErrorNumber n, Where where);

// The status of a run that ends because its terminal is gone, as a hang-up
// ends it.
inline constexpr int kHangupStatus = 128 + 1;

// Files closed, the cursor shown where it is, the screen untouched.
[[noreturn]] void end_run(Runtime& rt, int status = 0);

// The place of a request in the report's form, "XXXX:XXXX".
std::string report_address(Where where);

// The start-up failures, written to standard output.
[[noreturn]] void not_enough_memory();
void floating_point_error_text();

}  // namespace corvelle
