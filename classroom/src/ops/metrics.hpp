#pragma once
// The figures an operator's monitoring reads at /metrics, kept by the server
// as events happen and rendered in the Prometheus text format (version
// 0.0.4). Labels are class names and fixed reasons only: never a student's
// name, an address or a token.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace classroom {

// Why a request was turned away. The names are the label values.
enum class Refusal {
  SignInOtherSite,
  SignInIncomplete,
  SignInTooManyFromAddress,
  SignInTooManyForName,
  SignInUnknownName,
  SignInWrongPassword,
  SignInBusy,
  WebSocketOtherSite,
  WebSocketNotSignedIn,
  WebSocketTeacher,
  WebSocketNoDataDir,
  WebSocketUnchecked,  // the session could not be looked up just then
  NotATeacher,
  RunsFull,
  RunCannotStart,
  Count
};
std::string_view refusal_name(Refusal r);

// How a run ended. The names are the label values.
enum class RunEnding {
  Exited,          // the program ended by itself, status 0
  Failed,          // it ended by itself with another status
  Signalled,       // a signal nobody here sent ended it
  Abandoned,       // nobody came back within the reconnect window
  ServerStopping,  // hung up because the server stopped or the class was removed
  ByTeacher,       // the teacher ended it
  Count
};
std::string_view run_ending_name(RunEnding e);

// Cumulative buckets, upper bounds in seconds.
struct Histogram {
  std::vector<double> bounds;
  std::vector<std::uint64_t> counts;  // one per bound, not cumulative
  std::uint64_t count = 0;
  double sum = 0;

  explicit Histogram(std::vector<double> b) : bounds(std::move(b)), counts(bounds.size(), 0) {}
  void observe(double seconds);
};

// What is true at the moment of the scrape, gathered by the caller.
struct ClassNow {
  std::string name;
  int live_runs = 0;
  int connections = 0;  // open terminal connections
};

struct ProcessNow {
  double resident_bytes = 0;
  double virtual_bytes = 0;
  double open_descriptors = 0;
  double max_descriptors = 0;
  double start_time_seconds = 0;  // since the epoch
};

class Metrics {
 public:
  void signed_in(const std::string& cls);
  void refused(const std::string& cls, Refusal why);
  void run_started(const std::string& cls);
  void run_ended(const std::string& cls, RunEnding how);
  void key_echoed(const std::string& cls, std::chrono::steady_clock::duration took);

  std::string render(const std::vector<ClassNow>& classes, const ProcessNow& process) const;

 private:
  std::map<std::string, std::uint64_t> sign_ins_;
  std::map<std::pair<std::string, Refusal>, std::uint64_t> refusals_;
  std::map<std::string, std::uint64_t> runs_started_;
  std::map<std::pair<std::string, RunEnding>, std::uint64_t> runs_ended_;
  std::map<std::string, Histogram> key_echo_;
};

// A label value as the text format writes it (backslash, quote, newline escaped).
std::string label_value(std::string_view v);

// This process's memory and descriptors, from /proc.
ProcessNow process_now();

}  // namespace classroom
