/*
 * Records a failure in ErrorState and throws the type that decides who receives it. With the trap
 * armed, the first error sets handling and can be caught as TrappedError; until resume clears
 * handling, a further one becomes an ErrorReport.
 */
#include "console/errors.hpp"

#include <cstdio>

#include "console/error_places.hpp"

namespace corvelle {

void raise_error(ErrorState& err, ErrorNumber n, Where where, bool never_trapped) {
  err.last = n;
  err.place = where;
  // While the run is ending there is nowhere left to send an error.
  if (err.ending) throw TrappedError{n};
  if (never_trapped || err.handling || !err.trap_armed) throw ErrorReport{n, where};
  err.handling = true;
  throw TrappedError{n};
}

void raise_untrapped(ErrorNumber n, Where where) { throw ErrorReport{n, where}; }

void out_of_string_space(ErrorState& err, Where where) {
  // The swap frees the memory itself; clear() would keep the capacity.
  std::vector<std::byte>().swap(err.reserve);
  err.out_of_string_space = true;
  raise_error(err, err::out_of_memory, where, true);
}

void arm_trap(ErrorState& err) { err.trap_armed = true; }

void resume(ErrorState& err) { err.handling = false; }

ErrorNumber last_error(const ErrorState& err) { return err.last; }

void end_run(int status) { throw RunEnded{status}; }

AddressText address_text(Where where) {
  AddressText a;
  std::snprintf(a.text, sizeof a.text, "%04X:%04X",
                static_cast<unsigned>(source_file_number(where.file_name())) & 0xFFFFu,
                static_cast<unsigned>(where.line()) & 0xFFFFu);
  return a;
}

std::string report_address(Where where) { return address_text(where).text; }

}  // namespace corvelle
