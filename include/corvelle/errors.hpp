#pragma once
// Numbered errors and the one error trap.
//
// Every failed operation raises an error number instead of returning a
// status. With the trap armed, a trappable error marks itself as being
// handled and arrives as a TrappedError at the module's one catch:
//
//   arm_trap(m);
//   for (;;) {
//     try { step(m); break; }
//     catch (const corvelle::api::TrappedError& e) { recover(m, e.number); resume(m); }
//   }
//
// An error that is never trapped (2 string space, 20 from the cursor and the
// colours), an error while one is being handled, or any error with no trap
// armed draws "Run-time error #n at address FFFF:LLLL" at the cursor (LLLL is
// the line of the failing call in hex) and ends the run with status 0.
#include <cstdint>
#include <source_location>

namespace corvelle::api {

class Module;

using Where = std::source_location;

namespace error {
inline constexpr std::int16_t out_of_memory = 2;  // string space, or a module too large
inline constexpr std::int16_t bad_file_mode = 7;
inline constexpr std::int16_t file_already_open = 9;
inline constexpr std::int16_t too_many_files = 10;
inline constexpr std::int16_t disk_full = 12;
inline constexpr std::int16_t file_not_found = 16;
inline constexpr std::int16_t module_unreadable = 17;
inline constexpr std::int16_t illegal_argument = 20;  // out of range, or a module name too long
inline constexpr std::int16_t file_refused = 21;
inline constexpr std::int16_t file_not_open = 22;
inline constexpr std::int16_t out_of_data = 24;  // read past the end of a table
inline constexpr std::int16_t layout_mismatch = 26;
inline constexpr std::int16_t overflow = 34;
inline constexpr std::int16_t field_overflow = 50;     // a record longer than the record length
inline constexpr std::int16_t input_past_end = 62;     // a read with nothing left in the file
inline constexpr std::int16_t bad_record_number = 63;  // a record or position out of range
}  // namespace error

// What the trap catches. The error is being handled until resume.
struct TrappedError {
  std::int16_t number;
};

// Raises error n for the call at `where`; does not return.
[[noreturn]] void raise_error(Module& m, std::int16_t n, Where where = Where::current());

// Arms the one trap; it stays armed for the rest of the run.
void arm_trap(Module& m);
// Ends the handling of the error; the module goes on at its chosen place.
void resume(Module& m);
// The most recent error number since the start, 0 if none.
std::int16_t last_error(const Module& m);
bool trap_armed(const Module& m);

// Closes every file, shows the cursor where it is, leaves the screen as it
// is and ends the run with status 0.
[[noreturn]] void end_run(Module& m);

}  // namespace corvelle::api
