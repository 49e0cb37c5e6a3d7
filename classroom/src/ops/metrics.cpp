/*
 * Counts sign-ins, refusals, runs and key echoes in maps as they happen, and turns them into one
 * text page on request. render writes the stored counters and histograms together with the live
 * figures its caller passes in, such as the result of process_now; it changes nothing, so a scrape
 * does not reset a count. The maps live in memory and start empty with the process. They have no
 * lock, so events and render must not overlap.
 */
#include "ops/metrics.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ctime>
#include <sstream>

namespace classroom {

namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(Refusal::Count)> kRefusalNames = {
    "sign_in_other_site",
    "sign_in_incomplete",
    "sign_in_too_many_from_address",
    "sign_in_too_many_for_name",
    "sign_in_unknown_name",
    "sign_in_wrong_password",
    "sign_in_busy",
    "websocket_other_site",
    "websocket_not_signed_in",
    "websocket_teacher",
    "websocket_no_data_dir",
    "not_a_teacher",
    "runs_full",
    "run_cannot_start",
};

// Indexed by the enum's value, so the order must follow RunEnding: Signalled is 2 and finds
// "signalled".
constexpr std::array<std::string_view, static_cast<std::size_t>(RunEnding::Count)> kRunEndingNames = {
    "exited", "failed", "signalled", "abandoned", "server_stopping", "by_teacher",
};

// From half a millisecond (the server's own share) to seconds (a stalled run).
const std::vector<double> kEchoBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                         0.1,    0.25,  0.5,    1,     2.5,  5};

// The shortest form that reads back as the same number.
std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  // Fifteen digits keep 0.1 as 0.1, but 0.1 + 0.2 would print as 0.3 and read back differently;
  // seventeen are enough for any double and give 0.30000000000000004.
  if (std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Must be written once, ahead of the family's samples. The help text goes out unescaped, so it may
// hold no backslash or newline.
void family(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

void sample(std::string& out, std::string_view name, const std::string& labels, double value) {
  out += name;
  if (!labels.empty()) out += "{" + labels + "}";
  out += ' ';
  out += number(value);
  out += '\n';
}

std::string class_label(const std::string& cls) { return "class=\"" + label_value(cls) + "\""; }

}  // namespace

std::string_view refusal_name(Refusal r) { return kRefusalNames[static_cast<std::size_t>(r)]; }
std::string_view run_ending_name(RunEnding e) { return kRunEndingNames[static_cast<std::size_t>(e)]; }

std::string label_value(std::string_view v) {
  std::string out;
  // Each character is looked at once, so a backslash added here is not escaped again: a"b becomes
  // a\"b.
  for (char c : v) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

void Histogram::observe(double seconds) {
  // Bounds must ascend, as the first one not below the value takes it: 0.003 falls under 0.005. A
  // value of 7 is above the last echo bound, 5, and shows up in count and sum alone.
  for (std::size_t i = 0; i < bounds.size(); ++i)
    if (seconds <= bounds[i]) {
      ++counts[i];
      break;
    }
  ++count;
  sum += seconds;
}

// The first event of a class creates its entry at zero and then adds one, so a class without
// events has no line in this family, rather than a zero.
void Metrics::signed_in(const std::string& cls) { ++sign_ins_[cls]; }
void Metrics::refused(const std::string& cls, Refusal why) { ++refusals_[{cls, why}]; }
void Metrics::run_started(const std::string& cls) { ++runs_started_[cls]; }
void Metrics::run_ended(const std::string& cls, RunEnding how) { ++runs_ended_[{cls, how}]; }

void Metrics::key_echoed(const std::string& cls, std::chrono::steady_clock::duration took) {
  auto it = key_echo_.try_emplace(cls, kEchoBounds).first;
  it->second.observe(std::chrono::duration<double>(took).count());
}

// The gauges follow `classes`, while the counters follow the maps, so a class that is gone from
// `classes` keeps its counter lines.
std::string Metrics::render(const std::vector<ClassNow>& classes, const ProcessNow& process) const {
  std::string out;
  family(out, "corvelle_classroom_classes", "gauge", "Classes this server holds.");
  sample(out, "corvelle_classroom_classes", "", static_cast<double>(classes.size()));

  family(out, "corvelle_classroom_runs", "gauge", "Live runs, by class.");
  for (const ClassNow& c : classes) sample(out, "corvelle_classroom_runs", class_label(c.name), c.live_runs);

  family(out, "corvelle_classroom_connections", "gauge", "Open terminal connections, by class.");
  for (const ClassNow& c : classes)
    sample(out, "corvelle_classroom_connections", class_label(c.name), c.connections);

  family(out, "corvelle_classroom_sign_ins_total", "counter", "Sign-ins that succeeded, by class.");
  for (const auto& [cls, n] : sign_ins_)
    sample(out, "corvelle_classroom_sign_ins_total", class_label(cls), static_cast<double>(n));

  family(out, "corvelle_classroom_refusals_total", "counter",
         "Sign-ins, connections and runs refused, by class and reason.");
  for (const auto& [key, n] : refusals_)
    sample(out, "corvelle_classroom_refusals_total",
           class_label(key.first) + ",reason=\"" + std::string(refusal_name(key.second)) + "\"",
           static_cast<double>(n));

  family(out, "corvelle_classroom_runs_started_total", "counter", "Runs started, by class.");
  for (const auto& [cls, n] : runs_started_)
    sample(out, "corvelle_classroom_runs_started_total", class_label(cls), static_cast<double>(n));

  family(out, "corvelle_classroom_runs_ended_total", "counter", "Runs ended, by class and how they ended.");
  for (const auto& [key, n] : runs_ended_)
    sample(out, "corvelle_classroom_runs_ended_total",
           class_label(key.first) + ",how=\"" + std::string(run_ending_name(key.second)) + "\"",
           static_cast<double>(n));

  family(out, "corvelle_classroom_key_echo_seconds", "histogram",
         "From a key read off a connection to the run's next output handed to it, by class.");
  for (const auto& [cls, h] : key_echo_) {
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < h.bounds.size(); ++i) {
      // The format wants each bucket to include the ones below it: 2 echoes counted under 0.0005
      // and 3 under 0.001 are written as 2 and 5.
      cumulative += h.counts[i];
      sample(out, "corvelle_classroom_key_echo_seconds_bucket",
             class_label(cls) + ",le=\"" + number(h.bounds[i]) + "\"", static_cast<double>(cumulative));
    }
    // Taken from count, not from the running sum, so that it includes values above the last bound
    // and equals the _count line.
    sample(out, "corvelle_classroom_key_echo_seconds_bucket", class_label(cls) + ",le=\"+Inf\"",
           static_cast<double>(h.count));
    sample(out, "corvelle_classroom_key_echo_seconds_sum", class_label(cls), h.sum);
    sample(out, "corvelle_classroom_key_echo_seconds_count", class_label(cls), static_cast<double>(h.count));
  }

  family(out, "process_resident_memory_bytes", "gauge", "Resident memory of the server process.");
  sample(out, "process_resident_memory_bytes", "", process.resident_bytes);
  family(out, "process_virtual_memory_bytes", "gauge", "Virtual memory of the server process.");
  sample(out, "process_virtual_memory_bytes", "", process.virtual_bytes);
  family(out, "process_open_fds", "gauge", "Open file descriptors of the server process.");
  sample(out, "process_open_fds", "", process.open_descriptors);
  family(out, "process_max_fds", "gauge", "The server process's limit of open file descriptors.");
  sample(out, "process_max_fds", "", process.max_descriptors);
  family(out, "process_start_time_seconds", "gauge", "When the server process started, since the epoch.");
  sample(out, "process_start_time_seconds", "", process.start_time_seconds);
  return out;
}

// A figure whose source cannot be opened stays at 0.
ProcessNow process_now() {
  ProcessNow now;
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  std::ifstream statm("/proc/self/statm");
  double size = 0, resident = 0;
  if (statm >> size >> resident) {
    now.virtual_bytes = size * page;
    now.resident_bytes = resident * page;
  }
  std::error_code ec;
  // With the error_code forms, a listing that fails ends the loop instead of throwing out of the
  // scrape.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++now.open_descriptors;
  if (now.open_descriptors > 0) --now.open_descriptors;  // the listing's own
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) now.max_descriptors = static_cast<double>(limit.rlim_cur);
  // The 22nd field of /proc/self/stat: clock ticks after boot.
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  std::ifstream uptime_file("/proc/uptime");
  double uptime = 0;
  // The second field is the program's name in parentheses, which may itself hold spaces or `)`, so
  // fields are counted from after the last one.
  if (auto close = line.rfind(')'); close != std::string::npos && (uptime_file >> uptime)) {
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // The text begins at field 3, so twenty reads leave field 22 in `field`.
    for (int i = 3; i <= 22 && (rest >> field); ++i) {}
    double ticks = std::stod(field.empty() ? "0" : field);
    double since_boot = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    // Now less the uptime is the boot time: at 1000000 with an uptime of 5000, 20000 ticks at 100
    // a second give 995000 + 200 = 995200.
    now.start_time_seconds = static_cast<double>(std::time(nullptr)) - uptime + since_boot;
  }
  return now;
}

}  // namespace classroom
