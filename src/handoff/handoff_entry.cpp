#include "handoff/handoff_entry.hpp"

namespace corvelle {

std::optional<ReceivedState> receive_shared_state(ProcessHost& process, std::string& error) {
  error.clear();
  auto bytes = process.take_shared_state(error);
  if (!bytes) {
    if (!error.empty()) error = "invalid shared state from the previous module: " + error;
    return std::nullopt;
  }
  std::string reason;
  auto state = parse_shared_state(*bytes, reason);
  if (!state) {
    error = "invalid shared state from the previous module: " + reason;
    return std::nullopt;
  }
  return state;
}

void adopt_shared_state(Runtime& rt, const ReceivedState& s) {
  rt.con = s.console;
  rt.renderer.adopt(rt.con.screen);
  rt.keyboard.restore(s.keys, s.undecoded);
  rt.err = ErrorState{};
  rt.channels = Channels{};
  rt.files = FileTable{};
}

}  // namespace corvelle
