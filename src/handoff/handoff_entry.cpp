/*
 * Takes the shared state from the process services, parses it and rebuilds the runtime from it.
 */
#include "handoff/handoff_entry.hpp"

namespace corvelle {

std::optional<ReceivedState> receive_shared_state(ProcessHost& process, std::string& error) {
  error.clear();
  auto bytes = process.take_shared_state(error);
  if (!bytes) return std::nullopt;
  auto state = parse_shared_state(*bytes, error);
  // An empty error would read as a fresh start, so a failed parse has to carry a reason.
  if (!state && error.empty()) error = "malformed";
  return state;
}

void adopt_shared_state(Runtime& rt, const ReceivedState& s) {
  rt.con = s.console;
  rt.renderer.adopt(rt.con.screen);
  rt.keyboard.restore(s.keys, s.undecoded);
  rt.err = ErrorState{};
  rt.files.channels = Channels{};
  for (auto& slot : rt.files.slots) slot.reset();
}

}  // namespace corvelle
