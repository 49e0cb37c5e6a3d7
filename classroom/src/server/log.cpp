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

struct Budget {
  std::chrono::steady_clock::time_point since{};
  int lines = 0;
  long left_out = 0;
};

std::mutex budgets_lock;
std::array<Budget, static_cast<std::size_t>(LogKind::Count)> budgets;

}  // namespace

void log_line(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
  std::fflush(stderr);
}

void log_event(LogKind kind, const std::string& text) {
  long left_out = 0;
  {
    std::lock_guard<std::mutex> hold(budgets_lock);
    Budget& b = budgets[static_cast<std::size_t>(kind)];
    auto now = std::chrono::steady_clock::now();
    if (now - b.since >= kInterval) {
      b.since = now;
      b.lines = 0;
    }
    if (b.lines >= kLinesPerInterval) {
      ++b.left_out;
      return;
    }
    ++b.lines;
    left_out = b.left_out;
    b.left_out = 0;
  }
  if (left_out > 0)
    log_line(text + " (and " + std::to_string(left_out) + " more like it before, not logged one by one)");
  else
    log_line(text);
}

}  // namespace classroom
