#pragma once
// Numbered errors, the one trap and the end of the run. Raising an error
// throws: TrappedError reaches the main sequence's trap; ErrorReport (an
// error nothing may trap) and RunEnded reach only the composition root,
// which draws the report, closes the files, finishes the screen and gives
// the terminal back.
#include <source_location>
#include <string>

#include "console/error_numbers.hpp"
#include "console/error_state.hpp"

namespace corvelle {

using Where = std::source_location;

struct TrappedError {
  ErrorNumber number;
};

// The run ends with "Run-time error #n at address ..." for the request at
// `place`.
struct ErrorReport {
  ErrorNumber number;
  Where place;
};

struct RunEnded {
  int status;
  // The next module runs in this process's place: nothing is left to end.
  bool handed_over = false;
};

// Raises error n for the request at `where`. never_trapped: errors that always
// give the report (2 for string space, 20 from the cursor and colours).
[[noreturn]] void raise_error(ErrorState& err, ErrorNumber n, Where where = Where::current(),
                              bool never_trapped = false);

// An error that always gives the report, raised where no error state is at
// hand (the cursor's and the colours' arguments): the report needs only the
// number and the place.
[[noreturn]] void raise_untrapped(ErrorNumber n, Where where);

// String space exhausted in the request at `where` (std::bad_alloc): error
// 2, never trapped. The run's reserve is given up first.
[[noreturn]] void out_of_string_space(ErrorState& err, Where where);

void arm_trap(ErrorState& err);
// Ends the handling of an error; the caller continues at the target.
void resume(ErrorState& err);
ErrorNumber last_error(const ErrorState& err);

// The status of a run that ends because its terminal is gone, as a hang-up
// ends it.
inline constexpr int kHangupStatus = 128 + 1;

// Ends the run: the files are closed, the cursor shown where it is and the
// screen left as it is, by the composition root.
[[noreturn]] void end_run(int status = 0);

// The place of a request in the report's form, "XXXX:XXXX", in storage of
// its own (the report of string space that has run out takes no memory).
struct AddressText {
  char text[16];
};
AddressText address_text(Where where);
std::string report_address(Where where);

}  // namespace corvelle
