// The directory probe and the required-files check over a large data
// directory: 51 data files among 20,000 others, on the real file system.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/runtime.hpp"
#include "datapath/data_location.hpp"
#include "datapath/dir_search.hpp"
#include "datapath/required_files.hpp"
#include "platform/term/memory_tty.hpp"
#include "platform/dosfs/posix_files.hpp"

namespace {

namespace fs = std::filesystem;

// Times a full pattern search and the required-files check against one shared temporary directory.
// Both benchmarks get its path from the same function, which creates and fills the directory on
// the first call and only returns the path after that. They ask for it before their timing loops
// begin, so the cost of creating some 20,000 files stays out of the figures.
const std::string& big_directory() {
  static const std::string dir = [] {
    // The process id keeps benchmark processes running at the same time out of each other's
    // directory.
    std::string d = (fs::temp_directory_path() / ("corvelle-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(d);
    auto touch = [](const std::string& path) { ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0644)); };
    for (auto name : corvelle::required_file_table()) touch(d + "/" + std::string(name));
    for (int i = 0; i < 20000; ++i) touch(d + "/other-file-" + std::to_string(i) + ".txt");
    std::atexit([] { fs::remove_all(big_directory()); });
    return d;
  }();
  return dir;
}

void BM_ProbeOf20000Files(benchmark::State& state) {
  corvelle::MemoryTty tty;
  corvelle::PosixFiles files;
  corvelle::Runtime rt(corvelle::Host{tty, files, nullptr, 50});
  corvelle::DataLocation loc;
  // The slash has to be here because the pattern is made by plain concatenation.
  loc.candidate = big_directory() + "/";
  for (auto _ : state) {
    loc.pattern = loc.candidate + "*.*";
    corvelle::find_first(rt.host.files, loc.search, loc.pattern, loc.found_name, loc.probe_code);
    // Zero means the search goes on; the first nonzero code ends it, so one iteration is a whole
    // search.
    while (loc.probe_code == 0)
      corvelle::find_next(rt.host.files, loc.search, loc.found_name, loc.probe_code);
    benchmark::DoNotOptimize(loc.probe_code);
  }
  // Only reported beside the timing; nothing here compares the two.
  state.counters["budget_ms"] = 250;
}
BENCHMARK(BM_ProbeOf20000Files)->Unit(benchmark::kMillisecond);

void BM_RequiredFilesCheck(benchmark::State& state) {
  corvelle::MemoryTty tty;
  corvelle::PosixFiles files;
  corvelle::Runtime rt(corvelle::Host{tty, files, nullptr, 50});
  corvelle::DataLocation loc;
  loc.candidate = big_directory() + "/";
  for (auto _ : state) corvelle::required_files_check(rt, loc);
  state.counters["budget_ms"] = 50;
}
BENCHMARK(BM_RequiredFilesCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
