#include "program/module_main.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "console/error_numbers.hpp"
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

// No memory left even for the report: the run ends without it, the
// terminal given back all the same.
int end_without_memory(Runtime& rt) {
  rt.ending = true;
  while (open_file_count(rt) > 0) {
    try {
      close_file(rt, 0);
    } catch (const TrappedError&) {
    } catch (const std::bad_alloc&) {}
  }
  try {
    rt.host.tty.write("\x1b[0m\x1b[?25h");
  } catch (const std::bad_alloc&) {}
  return 0;
}

}  // namespace

int run_module(Runtime& rt, const std::function<void(Runtime&, ModuleStart&)>& body, ModuleStart& start) {
  // Each failure is handled outside the handler that caught it, so that a
  // further one (memory running out while the report is drawn) is caught in
  // turn and never leaves the program.
  enum class Step { body, untrapped_error, out_of_memory, no_memory_at_all } step = Step::body;
  ErrorNumber untrapped = err::none;
  for (;;) {
    try {
      // Each case ends the run; none returns to the next.
      switch (step) {
        case Step::body:
          body(rt, start);
          end_run(rt);
        case Step::untrapped_error:
          // A module raised an error with its trap armed but did not catch it.
          rt.err.handling = false;
          rt.err.trap_armed = false;
          error_report(rt, untrapped, rt.err.place);
        case Step::out_of_memory:
          // String space exhausted: never trapped. The place is the request
          // that ran out when it is known, else this outer layer's.
          std::vector<std::byte>().swap(rt.err.reserve);
          error_report(rt, err::out_of_memory, rt.err.out_of_string_space ? rt.err.place : Where::current());
        case Step::no_memory_at_all:
          return end_without_memory(rt);
      }
    } catch (const RunEnded& end) {
      return end.status;
    } catch (const TrappedError& e) {
      if (step != Step::body) return end_without_memory(rt);
      step = Step::untrapped_error;
      untrapped = e.number;
    } catch (const std::bad_alloc&) {
      bool again = step == Step::out_of_memory || step == Step::no_memory_at_all;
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
