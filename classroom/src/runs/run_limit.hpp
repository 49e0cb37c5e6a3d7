#pragma once
// How many runs a machine can hold at once, when the teacher sets no number:
// what is left of its memory, descriptors and process numbers, at what one
// run costs of each.
namespace classroom {

struct MachineFacts {
  long long memory_available_kib = 0;  // MemAvailable
  long long descriptors = 0;           // the hard limit on open files: the server raises its own to it
  long long processes = 0;             // the user's process limit (RLIMIT_NPROC), or 0 for none
  long long pid_max = 0;               // the kernel's highest process number
  long long user_namespaces = 0;       // user namespaces allowed per user, or 0 where none is needed
};

// A run's budget: its measured cost with the sandbox on, the program and the
// server's share together (about 250 KiB, docs/notes/performance.md, "A
// run's cost"), with room for the kernel's share for its terminal and
// namespaces and for a run that grows.
constexpr long long kRunMemoryKib = 4 * 1024;
// The terminal and the browser's connection, and a second connection taking the run over.
constexpr long long kDescriptorsPerRun = 3;
// The listener, the roster, the page's files, sign-ins in progress.
constexpr long long kDescriptorsKept = 256;
// The program and one it may start for the next module.
constexpr long long kProcessesPerRun = 2;
constexpr long long kProcessesKept = 256;  // the user's other processes
constexpr int kMostRuns = 100000;          // the highest number --max-runs takes

int machine_run_limit(const MachineFacts& facts);

// This machine's facts now; `sandboxed` counts user namespaces.
MachineFacts read_machine_facts(bool sandboxed);

}  // namespace classroom
