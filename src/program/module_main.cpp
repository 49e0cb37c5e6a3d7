#include "program/module_main.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "console/error_numbers.hpp"
#include "console/error_report.hpp"
#include "console/errors.hpp"
#include "console/file_table.hpp"
#include "handoff/handoff_entry.hpp"
#include "platform/posix_files.hpp"
#include "host/host_calls.hpp"
#include "platform/posix_process.hpp"
#include "platform/posix_tty.hpp"
#include "term/renderer_terminfo.hpp"

namespace corvelle {

namespace {

// The runtime's fixed areas (screen, file buffers, line buffer) plus the
// 32 KiB of working room a run needs.
constexpr std::size_t kWorkingRoom = 32 * 1024;
constexpr std::size_t kReserve = sizeof(Runtime) + kFileSlots * kRecordLength + 256 + kWorkingRoom;

// The program's own name in its messages: corvelle, or the next module's.
const char* program_name() {
#ifdef __GLIBC__
  return program_invocation_short_name;
#else
  return "corvelle";
#endif
}

// One line on standard error, in the program's name.
void complain(const std::string& text) {
  std::string line = std::string(program_name()) + ": " + text + "\n";
  host::write_all(STDERR_FILENO, line.data(), line.size());
}

bool reserve_memory() {
  void* p = std::malloc(kReserve);
  if (p == nullptr) return false;
  std::memset(p, 0, kReserve);
  std::free(p);
  return true;
}

// Not even the run's reserve could be had: the start-up failure, on
// standard output.
[[noreturn]] void not_enough_memory() {
  constexpr std::string_view kText = "\r\nNot enough memory\r\n";
  host::write_all(STDOUT_FILENO, kText.data(), kText.size());
  host::exit_now(1);
}

// The end of every run: the files closed (a buffer that cannot be written
// now is lost with the run, its slot released all the same), the cursor
// shown where it is, the screen left as it is.
void finish_run(Runtime& rt) {
  rt.err.ending = true;
  while (open_file_count(rt.files) > 0) {
    try {
      close_file(rt.files, 0);
    } catch (const TrappedError&) {}
  }
  rt.con.screen.cursor_shown = true;
  rt.renderer.finish(rt.con.screen, rt.tty);
}

// No memory left even for the report: the run ends without it, the
// terminal given back all the same.
int end_without_memory(Runtime& rt) {
  rt.err.ending = true;
  while (open_file_count(rt.files) > 0) {
    try {
      close_file(rt.files, 0);
    } catch (const TrappedError&) {
    } catch (const std::bad_alloc&) {}
  }
  try {
    rt.tty.write("\x1b[0m\x1b[?25h");
  } catch (const std::bad_alloc&) {}
  return 0;
}

}  // namespace

int run_module(Runtime& rt, const std::function<void(Runtime&, ModuleStart&)>& body, ModuleStart& start) {
  // Each step is taken outside the handler that chose it, so that a further
  // failure (memory running out while the report is drawn or the files are
  // closed) is caught in turn and never leaves the program. Every step but
  // the last ends in the run's end.
  enum class Step { body, report, out_of_memory, no_memory_at_all, end } step = Step::body;
  Step before_end = Step::body;  // the step whose end is being taken
  ErrorNumber number = err::none;
  Where place = Where::current();
  int status = 0;
  for (;;) {
    try {
      switch (step) {
        case Step::body:
          body(rt, start);
          break;
        case Step::report:
          error_report(rt, number, place);
          break;
        case Step::out_of_memory:
          // String space exhausted: never trapped. The place is the request
          // that ran out when it is known, else this outer layer's.
          std::vector<std::byte>().swap(rt.err.reserve);
          error_report(rt, err::out_of_memory, rt.err.out_of_string_space ? rt.err.place : Where::current());
          break;
        case Step::no_memory_at_all:
          return end_without_memory(rt);
        case Step::end:
          finish_run(rt);
          return status;
      }
      before_end = step;
      step = Step::end;
      status = 0;
    } catch (const RunEnded& end) {
      if (end.handed_over) return end.status;
      before_end = step;
      step = Step::end;
      status = end.status;
    } catch (const ErrorReport& e) {
      // An error nothing may trap: its report, then the end.
      if (step != Step::body) return end_without_memory(rt);
      rt.err.last = e.number;
      rt.err.place = e.place;
      step = Step::report;
      number = e.number;
      place = e.place;
    } catch (const TrappedError& e) {
      // A module raised an error with its trap armed but did not catch it.
      if (step != Step::body) return end_without_memory(rt);
      rt.err.handling = false;
      rt.err.trap_armed = false;
      step = Step::report;
      number = e.number;
      place = rt.err.place;
    } catch (const std::bad_alloc&) {
      const Step failed = step == Step::end ? before_end : step;
      bool again = failed == Step::out_of_memory || failed == Step::no_memory_at_all;
      step = again ? Step::no_memory_at_all : Step::out_of_memory;
    }
  }
}

int module_main(const std::function<void(Runtime&, ModuleStart&)>& body, CursorAtTheEnd at_the_end) {
  if (!reserve_memory()) not_enough_memory();
  if (!PosixTty::stdio_is_terminal()) {
    // A terminal that hung up during the hand-off ends the run as a hang-up
    // does anywhere else.
    if (PosixProcess::entered_by_handoff() && PosixTty::stdio_hung_up()) return kHangupStatus;
    complain("standard input and output must be a terminal");
    return 1;
  }
  // Read before the shared state is taken, which clears the mark.
  const PosixTty::Entry entry =
      PosixProcess::entered_by_handoff() ? PosixTty::Entry::handoff : PosixTty::Entry::fresh;
  PosixProcess process;
  std::string invalid;
  std::optional<ReceivedState> received = receive_shared_state(process, invalid);
  if (!received && !invalid.empty()) {
    // The modes saved before the hand-off cannot be trusted: sane ones instead.
    PosixTty::set_sane_cooked_modes();
    constexpr std::string_view kResetAndShow = "\x1b[0m\x1b[?25h";
    host::write_all(STDOUT_FILENO, kResetAndShow.data(), kResetAndShow.size());
    complain("the state handed over by the previous module is invalid: " + invalid);
    return 1;
  }
  PosixTty tty(received ? received->terminal_modes : std::string(), entry);
  PosixFiles files;
  Runtime rt(Host{tty, files, &process, PosixTty::esc_deadline_ms()});
  const TermTraits traits = terminal_traits(host::environment("TERM"));
  rt.renderer.set_erase_in_colour(traits.erase_in_colour);
  rt.renderer.set_repeat(traits.repeat);
  ModuleStart start;
  if (received) {
    adopt_shared_state(rt, *received);
    start.entered_by_handoff = true;
    start.data_path = received->data_path;
    start.random = received->random;
  } else {
    start_fresh(rt);
  }
  // Held, not touched: the pages cost nothing until memory runs out.
  rt.err.reserve.reserve(kWorkingRoom);
  int status = run_module(rt, body, start);
  if (at_the_end == CursorAtTheEnd::below_the_screen) {
    // The last row, then a line end: the line under the screen (the
    // terminal scrolls by one when it has no more rows than the screen).
    constexpr std::string_view kBelowTheScreen = "\x1b[25;1H\r\n";
    static_assert(kRows == 25);
    tty.write(kBelowTheScreen);
  }
  tty.restore();
  return status;
}

}  // namespace corvelle
