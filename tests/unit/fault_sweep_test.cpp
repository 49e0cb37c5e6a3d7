// The fault sweep: whole runs of the program in-process, on a real temporary
// directory, with the real file and process layers. A clean run records
// every call it makes into the host-call table; then, for each of those
// calls in turn, a run meets each failure that call can meet, injected at
// the table. Each such run must reach the recovery box with the error number
// and marks the failure table below gives it (or, where the layers absorb the
// failure, get through without the box), PRORAT.DAT as the table says, no
// file slot, lock or descriptor left at the box, and ENTER in the box must
// then complete the run: the next module started with the data path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "console/errors.hpp"
#include "console/file_table.hpp"
#include "console_harness.hpp"
#include "datapath/required_files.hpp"
#include "flow/sequence.hpp"
#include "handoff/module_header.hpp"
#include "handoff/shared_state.hpp"
#include "host/host_calls.hpp"
#include "host/host_faults.hpp"
#include "platform/posix_process.hpp"
#include "program/module_main.hpp"

namespace corvelle {
namespace {

using host::Call;

// ---- The run -----------------------------------------------------------------

// What the replaced fexecve throws: the next module would start now.
struct NextModuleStarted {
  int image;
};

int started_in_place(int fd, char* const*, char* const*) { throw NextModuleStarted{fd}; }

// fexecve answered by started_in_place, put in before the fault shim takes
// its copy of the table (so faults still reach it) and taken out after.
struct ExecReplaced {
  decltype(host::Table::fexecve) before = host::table().fexecve;
  ExecReplaced() { host::table().fexecve = &started_in_place; }
  ~ExecReplaced() { host::table().fexecve = before; }
};

// A player who presses ENTER at every wait for a key, and only when the
// program waits with nothing typed: at every page, in the field (an empty
// data path: the layer's own directory) and in the box.
struct EnterAtEveryWait : MemoryTty {
  std::function<void()> at_wait;
  int enters_left = 16;
  std::size_t given = 0, taken = 0;

  std::size_t read(std::uint8_t* buf, std::size_t cap) override {
    std::size_t n = MemoryTty::read(buf, cap);
    taken += n;
    return n;
  }
  Wake wait(int timeout_ms) override {
    if (taken == given && enters_left > 0) {
      if (at_wait) at_wait();
      --enters_left;
      type("\r");
      ++given;
    }
    return MemoryTty::wait(timeout_ms);
  }
};

int open_descriptors() {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n - 1;  // the iterator's own
}

// Whether another open file description can take the file's lock now.
bool lock_free(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;  // nothing there to hold a lock
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  bool free = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  ::close(fd);
  return free;
}

const std::string kOldTable = "old table\r\n";

// What the run showed when the box first stood, and how it ended.
struct Seen {
  bool box = false;
  int boxes = 0;
  int error = 0;
  bool path_mark = false, files_mark = false;
  std::string table_at_box;
  int slots = 0;
  int descriptors = 0;  // beyond those before the run
  bool locks_free = true;
  int temporary_files = 0;
  bool started = false;       // the next module would start
  std::string received_path;  // the data path it was given
  std::string state_error;
  std::string table_at_end;
  int status = -1;  // when the run ended instead
};

std::string lower(std::string_view name) {
  std::string out(name);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

bool contains_case_blind(const std::string& path, std::string_view part) {
  return lower(path).find(lower(part)) != std::string::npos;
}

struct SweepRun {
  ExecReplaced exec;
  EnterAtEveryWait tty;
  TempFiles files;
  PosixProcess process;
  Runtime rt{Host{tty, files, &process, 50}};
  ModuleStart start;
  const std::string table_name;

  // The data files in the current directory under their names, or in lower
  // case (each then found by the case-blind lookup).
  explicit SweepRun(bool lower_case = false) : table_name(lower_case ? "prorat.dat" : "PRORAT.DAT") {
    for (auto name : required_file_table()) files.add_file(lower_case ? lower(name) : std::string(name));
    files.add_file(table_name, kOldTable);
    files.add_file("PRESS.CHN", make_module_file("\x7f"
                                                 "ELF the next module"));
    start_fresh(rt);
  }

  bool box_shown() const { return rt.con.screen.at(9, 6).ch == 218 && rt.con.screen.at(17, 40).ch == 217; }

  // `at_every_wait` is told of each wait for a key first.
  Seen run(const std::function<void()>& at_every_wait = {}) {
    Seen seen;
    int before = open_descriptors();
    tty.at_wait = [&] {
      if (at_every_wait) at_every_wait();
      if (!box_shown()) return;
      if (++seen.boxes > 1) return;
      seen.box = true;
      seen.error = error_value(last_error(rt.err));
      seen.path_mark = rt.con.screen.at(13, 8).ch == '*';
      seen.files_mark = rt.con.screen.at(14, 8).ch == '*';
      seen.table_at_box = files.contents(table_name);
      seen.slots = open_file_count(rt.files);
      seen.descriptors = open_descriptors() - before;
      for (auto name : required_file_table()) {
        std::string on_disk = table_name == "PRORAT.DAT" ? std::string(name) : lower(name);
        seen.locks_free = seen.locks_free && lock_free(files.root() + "/" + on_disk);
      }
      seen.temporary_files = files.temporary_files();
    };
    try {
      seen.status = run_module(rt, run_program, start);
    } catch (const NextModuleStarted&) {
      files.faults.watch = nullptr;  // what follows is the next module's
      seen.started = true;
      // What the next module does first: take the state, which also closes
      // its descriptor and removes the variable.
      std::string why;
      std::optional<std::string> bytes = process.take_shared_state(why);
      std::optional<SharedState> state;
      if (bytes) state = parse_shared_state(*bytes, why);
      if (state)
        seen.received_path = state->data_path;
      else
        seen.state_error = why.empty() ? "no shared state" : why;
    }
    tty.at_wait = nullptr;
    seen.table_at_end = files.contents(table_name);
    return seen;
  }
};

bool is_table(const std::string& bytes) {
  if (bytes.size() != 55) return false;
  for (std::size_t i = 0; i < 55; i += 5) {
    if (bytes[i] < '1' || bytes[i] > '9' || bytes[i + 1] != ',' || bytes[i + 2] < '1' || bytes[i + 2] > '9' ||
        bytes.compare(i + 3, 2, "\r\n") != 0)
      return false;
  }
  return true;
}

// ---- The calls of a run and the failures each can meet -----------------------

enum class Phase { start, probe, check, table, handoff };
const char* phase_name(Phase p) {
  switch (p) {
    case Phase::start:
      return "start";
    case Phase::probe:
      return "probe";
    case Phase::check:
      return "check";
    case Phase::table:
      return "PRORAT.DAT";
    case Phase::handoff:
      return "hand-off";
  }
  return "?";
}

struct Recorded {
  Call call;
  int nth;  // of its kind, from the start of the run
  std::string path;
  Phase phase;
};

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_data_file(const std::string& path) {
  for (auto name : required_file_table())
    if (ends_with(lower(path), "/" + lower(name))) return true;  // the probe's names stand alone
  return false;
}

// The clean run, call by call. The phase follows the player's ENTERs (the
// field's ENTER starts the probe and the check, the endorsement's the table
// and the hand-off), and the paths the calls work on.
std::vector<Recorded> record_clean_run(bool lower_case, Seen& seen) {
  SweepRun r(lower_case);
  std::vector<Recorded> calls;
  int counts[host::kCallKinds] = {};
  int waits = 0;
  bool module_touched = false;
  bool data_file_touched = false;
  r.files.faults.watch = [&](Call call, const char* path) {
    std::string p = path ? path : "";
    Phase phase = Phase::start;
    if (waits == 2) {
      if (is_data_file(p)) data_file_touched = true;
      phase = data_file_touched ? Phase::check : Phase::probe;
    } else if (waits >= 3) {
      if (p.find("PRESS.CHN") != std::string::npos) module_touched = true;
      phase = module_touched ? Phase::handoff : Phase::table;
    }
    calls.push_back(Recorded{call, ++counts[static_cast<std::size_t>(call)], p, phase});
  };
  seen = r.run([&] { ++waits; });
  r.files.faults.watch = nullptr;
  return calls;
}

struct Failure {
  const char* name;
  int error = 0;                            // the errno
  std::optional<std::size_t> at_most = {};  // a short transfer instead
  bool then_full = false;                   // and the next write finds the disk full
};

std::vector<Failure> failures_of(Call call) {
  const Failure interrupted{"interrupted", EINTR};
  const Failure io{"I/O error", EIO};
  switch (call) {
    case Call::open:
      return {{"not found", ENOENT},
              {"access denied", EACCES},
              {"too many open files", EMFILE},
              {"disk full", ENOSPC},
              io,
              interrupted};
    case Call::read:
    case Call::pread:
      return {io, interrupted, {"short read", 0, 1}};
    case Call::write:
      return {io,          {"disk full", ENOSPC}, {"quota", EDQUOT},
              interrupted, {"short write", 0, 1}, {"short write, then disk full", 0, 1, true}};
    case Call::close:
      return {io, interrupted};
    case Call::fsync:
      return {io, {"disk full", ENOSPC}, interrupted};
    case Call::rename:
      return {{"access denied", EACCES}, io, {"disk full", ENOSPC}, interrupted};
    case Call::unlink:
      return {{"access denied", EACCES}, io};
    case Call::fstat:
      return {io, {"too large", EOVERFLOW}};  // on an open descriptor nothing else
    case Call::fstatat:
    case Call::stat:
    case Call::lstat:
      return {{"not found", ENOENT}, {"access denied", EACCES}, io};
    case Call::fdopendir:
      return {{"too many open files", EMFILE}, {"out of memory", ENOMEM}};
    case Call::readdir:
      return {io};
    case Call::closedir:
      return {io};
    case Call::ofd_lock:
    case Call::ofd_test:
    case Call::flock:
      return {{"locked", EAGAIN}, interrupted, {"no locks", ENOLCK}};
    case Call::ftruncate:
      return {io, interrupted};
    case Call::lseek:
      return {io};
    case Call::memfd_create:
      return {{"too many open files", EMFILE}, {"out of memory", ENOMEM}};
    case Call::setenv:
      return {{"out of memory", ENOMEM}};
    case Call::fexecve:
      return {{"not found", ENOENT},
              {"access denied", EACCES},
              {"out of memory", ENOMEM},
              {"too big", E2BIG},
              {"busy", ETXTBSY}};
    default:
      return {};  // calls that cannot fail here (the environment, the clock)
  }
}

// ---- The failure table --------------------------------------------------------

struct Expected {
  bool box = false;  // false: absorbed, the run goes through
  int error = 0;
  bool path_mark = false;
  bool files_mark = false;
  bool new_table = false;  // PRORAT.DAT at the box: the pass's table, else the old one
  // A data file the case-blind lookup could not look for: absorbed (looked
  // for again) or refused (21, no mark), never reported missing.
  bool either = false;
};

Expected absorbed() { return {}; }
Expected box(int error, bool files_mark = false, bool new_table = false) {
  return {true, error, false, files_mark, new_table};
}

Expected expected_for(const Recorded& c, const Failure& f, bool lower_case) {
  const bool interrupted = f.error == EINTR;
  const bool short_only = f.at_most && !f.then_full;
  if (interrupted || short_only) return absorbed();  // retried, or written on
  const bool full = f.then_full || f.error == ENOSPC || f.error == EDQUOT;
  const bool is_module = c.path.find("PRESS.CHN") != std::string::npos;
  const bool is_temporary = contains_case_blind(c.path, ".PRORAT.DAT.");
  // With the names in lower case, an open of a name as the program writes it
  // (in capitals) is the try of the name as written: "not found" is what it
  // answers anyway, and the look-up follows; any other refusal is the
  // answer, as a look-up's own refusal was.
  const std::string base = c.path.substr(c.path.rfind('/') + 1);
  const bool program_file = is_data_file(c.path) || lower(base) == "prorat.dat";
  if (lower_case && c.call == Call::open && program_file && base != lower(base)) {
    if (f.error == ENOENT) return absorbed();
    Expected e;
    e.either = true;
    return e;
  }
  switch (c.phase) {
    case Phase::start:
      return absorbed();
    case Phase::probe:
      // Only a directory that is not there sends the probe to the box.
      if (c.call == Call::open && f.error == ENOENT) return {true, 0, true, false, false};
      return absorbed();
    case Phase::check:
      if (lower_case && (c.call == Call::lstat || c.call == Call::stat || !is_data_file(c.path))) {
        Expected e;
        e.either = true;
        return e;
      }
      if (c.call == Call::lstat || c.call == Call::stat) return absorbed();  // looked up again
      if ((c.call == Call::ofd_lock || c.call == Call::ofd_test) && f.error == ENOLCK)
        return absorbed();  // no locks here
      if (c.call == Call::open && f.error == ENOENT) return box(16, true);
      return box(21);
    case Phase::table:
      if (lower_case && (c.call == Call::lstat || c.call == Call::stat)) {
        Expected e;
        e.either = true;
        return e;
      }
      // The directory's flush and the look for earlier passes' temporaries
      // after the rename: the new table is in place.
      if (!is_temporary && !contains_case_blind(c.path, "PRORAT.DAT")) return absorbed();
      // The temporary's own lock: a pass writes it without one all the same.
      if (is_temporary && (c.call == Call::ofd_lock || c.call == Call::flock)) return absorbed();
      if (c.call == Call::lstat || c.call == Call::stat) return absorbed();
      if (c.call == Call::write) return box(full ? 12 : 21);
      if (c.call == Call::fsync) return box(full ? 12 : 21);
      return box(21);
    case Phase::handoff:
      if (c.call == Call::lstat || c.call == Call::stat) return absorbed();
      if (is_module && (c.call == Call::open || c.call == Call::fstat)) return box(16, true, true);
      if (is_module && c.call == Call::close) return absorbed();  // after the reads
      if (c.call == Call::read) return box(17, false, true);
      // Looking whether the image is a script: a program starts all the same.
      if (c.call == Call::pread) return absorbed();
      if (c.call == Call::memfd_create)
        return box(c.path == "PRESS.CHN" || f.error == ENOMEM ? 2 : 17, false, true);
      if (c.call == Call::write) return box(full ? 2 : 17, false, true);
      if (c.call == Call::lseek) return box(17, false, true);
      if (c.call == Call::setenv) return box(2, false, true);
      if (c.call == Call::fexecve) return box(f.error == ENOMEM || f.error == E2BIG ? 2 : 17, false, true);
      return absorbed();  // the descriptors marked for the start
  }
  return absorbed();
}

// ---- The sweep ----------------------------------------------------------------

// A run killed at any moment: at every host call of a whole run, PRORAT.DAT
// is the old table or the new one, complete, and never missing.
TEST(PassAtEveryMoment, PRORATDATIsTheOldTableOrTheNewOneAtEveryHostCall) {
  SweepRun r;
  const std::string path = r.files.root() + "/PRORAT.DAT";
  int looked = 0, old_seen = 0, new_seen = 0;
  std::string wrong;
  r.files.faults.watch = [&](Call, const char*) {
    // Read behind the table's back, as another process would.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++looked;
    if (!in.is_open() && wrong.empty())
      wrong = "missing at call " + std::to_string(looked);
    else if (bytes == kOldTable)
      ++old_seen;
    else if (is_table(bytes))
      ++new_seen;
    else if (wrong.empty())
      wrong = "\"" + bytes + "\" at call " + std::to_string(looked);
  };
  Seen s = r.run();
  r.files.faults.watch = nullptr;
  EXPECT_TRUE(s.started);
  EXPECT_EQ(wrong, "");
  EXPECT_GT(old_seen, 51);
  EXPECT_GT(new_seen, 0);
}

// The sweep runs in shards, each a test of its own, so that ctest runs them
// side by side; every shard takes every kShards-th fault of the whole.
constexpr int kShards = 8;

// Each layout of the data directory: its names as the program writes them,
// and all in lower case.
class FaultSweep : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(FaultSweep, EveryFailureOfEveryHostCallOfAWholeRun) {
  const auto [lower_case, shard] = GetParam();
  Seen clean;
  std::vector<Recorded> calls = record_clean_run(lower_case, clean);
  ASSERT_TRUE(clean.started) << "the clean run reaches the next module";
  ASSERT_TRUE(is_table(clean.table_at_end));
  ASSERT_GT(calls.size(), 51u * 3);

  int swept = 0, injected = 0, ran = 0, boxes = 0, went_through = 0, mismatches = 0;
  std::map<int, int> either;  // the lookup's outcomes: 0 absorbed, else the error
  std::map<std::string, int> by_phase;
  for (const Recorded& c : calls) {
    std::vector<Failure> failures = failures_of(c.call);
    if (failures.empty()) continue;
    ++swept;
    for (const Failure& f : failures) {
      if (injected++ % kShards != shard) continue;
      ++ran;
      ++by_phase[phase_name(c.phase)];
      SweepRun r(lower_case);
      if (f.at_most)
        r.files.faults.short_transfer(c.call, *f.at_most, c.nth);
      else
        r.files.faults.fail(c.call, f.error, c.nth);
      if (f.then_full) r.files.faults.fail(c.call, ENOSPC, c.nth + 1);
      Seen s = r.run();
      Expected e = expected_for(c, f, lower_case);
      std::string what = std::string(host::call_name(c.call)) + " #" + std::to_string(c.nth) + " (" +
                         phase_name(c.phase) + ", " + c.path + "): " + f.name;
      const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
      int failed_before = result->total_part_count();
      EXPECT_EQ(r.files.faults.fired(), f.then_full ? 2 : 1) << what;
      if (e.either) {
        ++either[s.box ? s.error : 0];
        // Never a file reported missing that is there.
        if (s.box) {
          EXPECT_EQ(s.error, 21) << what;
          e = box(21);
        }
      } else {
        EXPECT_EQ(s.box, e.box) << what;
      }
      if (s.box) {
        ++boxes;
        EXPECT_EQ(s.boxes, 1) << what;
        EXPECT_EQ(s.error, e.error) << what;
        EXPECT_EQ(s.path_mark, e.path_mark) << what;
        EXPECT_EQ(s.files_mark, e.files_mark) << what;
        if (e.new_table) {
          EXPECT_TRUE(is_table(s.table_at_box) && s.table_at_box != kOldTable) << what;
        } else {
          EXPECT_EQ(s.table_at_box, kOldTable) << what;
        }
        EXPECT_EQ(s.slots, 0) << what;
        EXPECT_EQ(s.descriptors, 0) << what;
        EXPECT_TRUE(s.locks_free) << what;
        EXPECT_EQ(s.temporary_files, 0) << what;
      } else {
        ++went_through;
      }
      // ENTER in the box (or no box at all): the run completes.
      EXPECT_TRUE(s.started) << what << " (ended with status " << s.status << ")";
      EXPECT_EQ(s.state_error, "") << what;
      EXPECT_EQ(s.received_path, "") << what;
      EXPECT_TRUE(is_table(s.table_at_end)) << what;
      EXPECT_EQ(r.files.temporary_files(), 0) << what;
      if (result->total_part_count() != failed_before && ++mismatches > 20) {
        FAIL() << "too many mismatches; stopping";
      }
    }
  }
  std::printf(
      "[ sweep    ] %s: a whole run makes %zu host calls; %d of them can fail and were swept, "
      "with %d faults injected in all.\n"
      "[ sweep    ] shard %d of %d: %d faults, %d reached the box, %d absorbed (the run went "
      "through without it); in the case-blind lookup %d absorbed, %d refused (21)",
      lower_case ? "lower-case names" : "names as written", calls.size(), swept, injected, shard + 1, kShards,
      ran, boxes, went_through, either[0], either[21]);
  for (const auto& [phase, n] : by_phase) std::printf("; %s %d", phase.c_str(), n);
  std::printf("\n");
  RecordProperty("calls_swept", swept);
  RecordProperty("faults_injected", injected);
  // The counts for the test run's closing summary (scripts/test_summary.sh),
  // one line per shard, appended whole.
  if (const char* dir = std::getenv("CORVELLE_TEST_RESULTS_DIR"); dir && *dir) {
    std::ofstream out(std::string(dir) + "/fault-sweep.txt", std::ios::app);
    out << "layout=" << (lower_case ? "lower-case_names" : "names_as_written") << " calls=" << calls.size()
        << " swept=" << swept << " injected=" << injected << " ran=" << ran << " boxes=" << boxes
        << " absorbed=" << went_through << "\n";
  }
}

std::string shard_name(const ::testing::TestParamInfo<FaultSweep::ParamType>& info) {
  const bool lower_case = std::get<0>(info.param);
  const int shard = std::get<1>(info.param);
  return std::string(lower_case ? "LowerCaseNames" : "NamesAsWritten") + "Shard" + std::to_string(shard + 1) +
         "Of" + std::to_string(kShards);
}

INSTANTIATE_TEST_SUITE_P(Shards, FaultSweep,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, kShards)), shard_name);

}  // namespace
}  // namespace corvelle
