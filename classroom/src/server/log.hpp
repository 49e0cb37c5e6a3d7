#pragma once
// One line on standard error per event worth a teacher's reading: starts,
// sign-ins, refusals, runs. Never a password or a session token.
#include <string>

namespace classroom {

void log_line(const std::string& text);

// Events that a client can make happen as often as it likes. Each kind has
// its own budget of lines per interval; past it, lines are counted and the
// count is said with the kind's next line. The budget is per kind, never per
// name or address, so no stream of made-up keys can flood the log.
enum class LogKind { RefusedSignIn, RefusedRequest, RefusedWebSocket, DroppedKeys, ConnectionCap, Count };

void log_event(LogKind kind, const std::string& text);

}  // namespace classroom
