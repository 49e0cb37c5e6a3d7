/*
 * Works out how many runs fit into each resource and keeps the smallest count. The facts are
 * gathered separately from the arithmetic, so the calculation depends only on the numbers passed
 * in. A fact of 0 means unknown or unlimited and sets no bound.
 */
#include "runs/run_limit.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace classroom {

namespace {

long long read_number(const char* path) {
  std::ifstream in(path);
  long long v = 0;
  return in >> v ? v : 0;
}

long long mem_available_kib() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  long long value = 0;
  std::string unit;
  while (in >> key >> value) {
    // Drops the rest of the line, with or without a unit, so the next read starts at a key.
    std::getline(in, unit);
    if (key == "MemAvailable:") return value;
  }
  return 0;
}

long long limit_of(int resource) {
  rlimit r{};
  if (::getrlimit(resource, &r) != 0 || r.rlim_max == RLIM_INFINITY) return 0;
  return static_cast<long long>(r.rlim_max);
}

}  // namespace

int machine_run_limit(const MachineFacts& f) {
  long long most = kMostRuns;
  auto bound = [&](long long have, long long kept, long long per_run) {
    // With 1024 descriptors, (1024 - 256) / 3 allows 256 runs. Having less than is kept gives 0,
    // not a negative count.
    if (have > 0) most = std::min(most, std::max(0LL, have - kept) / per_run);
  };
  bound(f.memory_available_kib, 0, kRunMemoryKib);
  bound(f.descriptors, kDescriptorsKept, kDescriptorsPerRun);
  bound(f.processes, kProcessesKept, kProcessesPerRun);
  bound(f.pid_max, kProcessesKept, kProcessesPerRun);
  bound(f.user_namespaces, 0, 1);
  // One run is allowed even when a bound came to 0.
  return static_cast<int>(std::max(1LL, most));
}

MachineFacts read_machine_facts(bool sandboxed) {
  MachineFacts f;
  f.memory_available_kib = mem_available_kib();
  f.descriptors = limit_of(RLIMIT_NOFILE);
  f.processes = limit_of(RLIMIT_NPROC);
  f.pid_max = read_number("/proc/sys/kernel/pid_max");
  if (sandboxed) f.user_namespaces = read_number("/proc/sys/user/max_user_namespaces");
  return f;
}

}  // namespace classroom
