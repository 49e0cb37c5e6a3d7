#pragma once
// A module of the simulation: its program's entry, and what it received from
// the module before it.
//
// A module's main() is one call:
//
//   int main() { return corvelle::api::run_module(play); }
//
// run_module checks that standard input and output are a terminal, takes the
// shared state handed over by the previous module (or starts fresh on a
// cleared screen when there is none), runs the body in raw mode and gives the
// terminal back at every ending, its cursor on a line of its own below the
// screen, where the shell's prompt then comes. The body ends the run by returning, by
// end_run, by handing off, or by an error that is not trapped.
//
// The runtime reports failures as exceptions that pass through the body: a
// body may catch TrappedError (errors.hpp) but must let every other exception
// of the runtime go by (never catch (...) without rethrowing).
#include <functional>
#include <string_view>

namespace corvelle::api {

// The running module: the console, the keyboard, the files, the error state,
// the random source and the shared state received. Only run_module makes
// one; every operation of this interface takes it.
class Module;

using ModuleBody = std::function<void(Module&)>;

// Runs the body on the process's terminal; returns the exit status for main.
// 0 after every ending once the module has started; 1 when standard input or
// output is not a terminal, memory is short at start, or the shared state is
// there but invalid (one line on standard error says why); 128 + the signal
// after SIGTERM or SIGHUP; 129 when the terminal has gone.
int run_module(const ModuleBody& body);

// True when this module was started by a hand-off: the screen, the cursor,
// the colours, the keys typed ahead and the random source are the previous
// module's, and the module must not clear the screen to begin.
bool entered_by_handoff(const Module& m);

// The data path received: 0 to 254 code page 437 bytes exactly as the player
// typed them, to be put directly in front of a data file's name. Empty after
// a fresh start.
std::string_view data_path(const Module& m);

}  // namespace corvelle::api
