/*
 * Raises errors and works the trap on the state in m.rt.err, which arming, resuming and the two
 * queries share. A raised error goes through the runtime first, and translated turns what it
 * throws for a trapped error into the interface's TrappedError. The module's catch then calls
 * resume to end the handling before it goes on.
 */
#include "corvelle/errors.hpp"

#include "api/api_access.hpp"
#include "console/error_numbers.hpp"

namespace corvelle::api {

// The interface's numbers are the runtime's.
static_assert(error::out_of_memory == error_value(err::out_of_memory));
// translated passes the runtime's number on without a mapping table, so a module comparing
// e.number with these constants relies on them being equal; a difference stops the build.
static_assert(error::bad_file_mode == error_value(err::bad_file_mode));
static_assert(error::file_already_open == error_value(err::file_already_open));
static_assert(error::too_many_files == error_value(err::too_many_files));
static_assert(error::disk_full == error_value(err::disk_full));
static_assert(error::file_not_found == error_value(err::file_not_found));
static_assert(error::module_unreadable == error_value(err::module_unreadable));
static_assert(error::illegal_argument == error_value(err::illegal_argument));
static_assert(error::file_refused == error_value(err::file_refused));
static_assert(error::file_not_open == error_value(err::file_not_open));
static_assert(error::out_of_data == error_value(err::out_of_data));
static_assert(error::layout_mismatch == error_value(err::layout_mismatch));
static_assert(error::overflow == error_value(err::overflow));
static_assert(error::field_overflow == error_value(err::field_overflow));
static_assert(error::input_past_end == error_value(err::input_past_end));
static_assert(error::bad_record_number == error_value(err::bad_record_number));

void raise_error(Module& m, std::int16_t n, Where where) {
  translated([&] { corvelle::raise_error(m.rt.err, static_cast<ErrorNumber>(n), where); });
  // This function is declared noreturn, while translated looks to the compiler like a call that
  // may return; the runtime's raise_error must therefore never come back here.
  __builtin_unreachable();
}

void arm_trap(Module& m) { corvelle::arm_trap(m.rt.err); }
void resume(Module& m) { corvelle::resume(m.rt.err); }
std::int16_t last_error(const Module& m) { return error_value(corvelle::last_error(m.rt.err)); }
bool trap_armed(const Module& m) { return m.rt.err.trap_armed; }

void end_run(Module&) { corvelle::end_run(); }

}  // namespace corvelle::api
