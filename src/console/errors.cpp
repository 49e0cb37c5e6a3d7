#include "console/errors.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/error_numbers.hpp"
#include "console/error_places.hpp"
#include "console/file_table.hpp"
#include "console/screen_draw.hpp"
#include "host/host_calls.hpp"

namespace corvelle {

namespace {

void write_stdout(std::string_view text) { host::write_all(STDOUT_FILENO, text.data(), text.size()); }

// "FFFF:LLLL", in storage of its own.
struct AddressText {
  char text[16];
};

AddressText address_text(Where where) {
  AddressText a;
  std::snprintf(a.text, sizeof a.text, "%04X:%04X",
                static_cast<unsigned>(source_file_number(where.file_name())) & 0xFFFFu,
                static_cast<unsigned>(where.line()) & 0xFFFFu);
  return a;
}

}  // namespace

void raise_error(Runtime& rt, ErrorNumber n, Where where, bool never_trapped) {
  rt.err.last = n;
  rt.err.place = where;
  // While the run is ending there is nowhere left to send an error.
  if (rt.ending) throw TrappedError{n};
  if (never_trapped || rt.err.handling || !rt.err.trap_armed) error_report(rt, n, where);
  rt.err.handling = true;
  throw TrappedError{n};
}

void out_of_string_space(Runtime& rt, Where where) {
  std::vector<std::byte>().swap(rt.err.reserve);
  rt.err.out_of_string_space = true;
  raise_error(rt, err::out_of_memory, where, true);
}

void arm_trap(Runtime& rt) { rt.err.trap_armed = true; }

void resume(Runtime& rt) { rt.err.handling = false; }

ErrorNumber last_error(const Runtime& rt) { return rt.err.last; }

std::string report_address(Where where) { return address_text(where).text; }

void error_report(Runtime& rt, ErrorNumber n, Where where) {
  rt.channels.output = -1;
  rt.con.attr = 0x07;
  // Built without taking memory: this may be the report of string space
  // that has run out.
  char text[64];
  int length = std::snprintf(text, sizeof text, "Run-time error #%d at address %s", error_value(n),
                             address_text(where).text);
  draw_text(rt, std::string_view(text, static_cast<std::size_t>(length)));
  end_run(rt);
}

void end_run(Runtime& rt, int status) {
  rt.ending = true;
  // A buffer that cannot be written now is lost with the run; the slot is
  // released all the same, so this loop ends.
  while (open_file_count(rt) > 0) {
    try {
      close_file(rt, 0);
    } catch (const TrappedError&) {}
  }
  rt.con.screen.cursor_shown = true;
  rt.renderer.finish(rt.con.screen, rt.host.tty);
  throw RunEnded{status};
}

void not_enough_memory() {
  write_stdout("\r\nNot enough memory\r\n");
  host::exit_now(1);
}

void floating_point_error_text() { write_stdout(" Floating point error.\r\n"); }

}  // namespace corvelle
