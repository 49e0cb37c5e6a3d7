/*
 * Builds one line of key=value fields, stamped with the time in UTC, and writes it to standard
 * error. log_event first charges the line to its kind's budget under a lock, then lets the lock go
 * and writes through log_line. The class name comes from a pointer kept per thread, which LogClass
 * objects set and put back, so they must end in the reverse order of their making, on the thread
 * that made them.
 */
#include "server/log.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace classroom {

namespace {

constexpr int kLinesPerInterval = 10;
constexpr auto kInterval = std::chrono::seconds(10);

// The event= of each kind's lines.
constexpr std::array<const char*, static_cast<std::size_t>(LogKind::Count)> kKindNames = {
    "refused_sign_in", "refused_request", "refused_websocket", "dropped_keys", "connection_cap",
};

struct Budget {
  std::chrono::steady_clock::time_point since{};
  int lines = 0;
  long left_out = 0;
};

std::mutex budgets_lock;
std::array<Budget, static_cast<std::size_t>(LogKind::Count)> budgets;

thread_local const std::string* current_class = nullptr;

}  // namespace

// Only the address is kept, so the string must outlive this object.
LogClass::LogClass(const std::string& name) : outer_(current_class) { current_class = &name; }
LogClass::~LogClass() { current_class = outer_; }

void log_line(const LogFields& fields, const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  LogFields all{{"time", stamp}};
  if (current_class) all.push_back({"class", *current_class});
  all.insert(all.end(), fields.begin(), fields.end());
  all.push_back({"msg", text});
  // The newline is joined on first, so that a single fputs carries the whole line.
  std::string line = log_text(all) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void log_line(const std::string& text) { log_line(LogFields{}, text); }

void log_event(LogKind kind, const std::string& text) {
  long left_out = 0;
  {
    std::lock_guard<std::mutex> hold(budgets_lock);
    Budget& b = budgets[static_cast<std::size_t>(kind)];
    auto now = std::chrono::steady_clock::now();
    // An interval begins with the first event after the last one ran out, not at fixed times.
    if (now - b.since >= kInterval) {
      b.since = now;
      b.lines = 0;
    }
    if (b.lines >= kLinesPerInterval) {
      ++b.left_out;
      return;
    }
    ++b.lines;
    // With 25 events in one interval, 10 are written and 15 counted; the next interval's first
    // line carries left_out=15.
    left_out = b.left_out;
    b.left_out = 0;
  }
  LogFields fields{{"event", kKindNames[static_cast<std::size_t>(kind)]}};
  if (left_out > 0) fields.push_back({"left_out", std::to_string(left_out)});
  if (left_out > 0)
    log_line(fields,
             text + " (and " + std::to_string(left_out) + " more like it before, not logged one by one)");
  else
    log_line(fields, text);
}

}  // namespace classroom
