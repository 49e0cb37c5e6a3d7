#pragma once
// A module's side of a hand-off: the shared state it was started with, and
// the runtime restored from it.
#include <optional>
#include <string>

#include "console/runtime.hpp"
#include "handoff/shared_state.hpp"
#include "dos/process.hpp"

namespace corvelle {

// The parsed shared state: data path, console, terminal modes (to restore at
// the very end), random source, pending keys and undecoded input.
using ReceivedState = SharedState;

// nullopt with an empty error: not entered by a hand-off, start fresh.
// nullopt with an error: the state is there but invalid (a start-up failure);
// error says why in a few words ("checksum differs").
std::optional<ReceivedState> receive_shared_state(ProcessHost& process, std::string& error);

// The console as received (the terminal already shows it: nothing is drawn),
// the keyboard's queue and undecoded bytes, no trap, last error 0, no error
// being handled, both channels on screen and keyboard, no open file. The
// data path, random source and terminal modes stay in s for the caller.
void adopt_shared_state(Runtime& rt, const ReceivedState& s);

}  // namespace corvelle
