#include "corvelle/errors.hpp"

#include "api/api_access.hpp"
#include "console/error_numbers.hpp"

namespace corvelle::api {

// The interface's numbers are the runtime's.
static_assert(error::out_of_memory == err::out_of_memory);
static_assert(error::bad_file_mode == err::bad_file_mode);
static_assert(error::file_already_open == err::file_already_open);
static_assert(error::too_many_files == err::too_many_files);
static_assert(error::disk_full == err::disk_full);
static_assert(error::file_not_found == err::file_not_found);
static_assert(error::module_unreadable == err::module_unreadable);
static_assert(error::illegal_argument == err::illegal_argument);
static_assert(error::file_refused == err::file_refused);
static_assert(error::file_not_open == err::file_not_open);
static_assert(error::out_of_data == err::out_of_data);
static_assert(error::layout_mismatch == err::layout_mismatch);
static_assert(error::overflow == err::overflow);

void raise_error(Module& m, std::int16_t n, Where where) {
  translated([&] { corvelle::raise_error(m.rt, n, where); });
  __builtin_unreachable();
}

void arm_trap(Module& m) { corvelle::arm_trap(m.rt); }
void resume(Module& m) { corvelle::resume(m.rt); }
std::int16_t last_error(const Module& m) { return corvelle::last_error(m.rt); }
bool trap_armed(const Module& m) { return m.rt.err.trap_armed; }

void end_run(Module& m) { corvelle::end_run(m.rt); }

}  // namespace corvelle::api
