#pragma once
// One line on standard error per event worth a teacher's or an operator's
// reading: starts, sign-ins, refusals, runs. Never a password or a session
// token. Each line is key=value pairs (server/log_format.hpp): time=, then
// class= while a class's request is being answered, then msg=.
#include <string>

#include "server/log_format.hpp"

namespace classroom {

void log_line(const std::string& text);
// The same with fields of its own before msg=.
void log_line(const LogFields& fields, const std::string& text);

// While one lives, this thread's lines name the class.
class LogClass {
 public:
  explicit LogClass(const std::string& name);
  ~LogClass();
  LogClass(const LogClass&) = delete;
  LogClass& operator=(const LogClass&) = delete;

 private:
  const std::string* outer_;
};

// Events that a client can make happen as often as it likes. Each kind has
// its own budget of lines per interval; past it, lines are counted and the
// count is said with the kind's next line. The budget is per kind, never per
// name or address, so no stream of made-up keys can flood the log.
enum class LogKind { RefusedSignIn, RefusedRequest, RefusedWebSocket, DroppedKeys, ConnectionCap, Count };

void log_event(LogKind kind, const std::string& text);

}  // namespace classroom
