#pragma once
// What to start and how, shared by the pseudo-terminal session and the piped run.
#include <string>
#include <utility>
#include <vector>

namespace corvelle::e2e {

struct Launch {
  std::string program;                                   // path of the executable
  std::vector<std::string> args;                         // after argv[0]
  std::string working_dir;                               // empty: the test's own
  std::vector<std::pair<std::string, std::string>> env;  // set or replaced
  std::vector<std::string> unset_env;                    // removed
};

// argv and envp built in the parent, so the child only has to exec.
struct PreparedExec {
  std::string program;
  std::string working_dir;
  std::vector<std::string> argv_storage;
  std::vector<std::string> env_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// `extra_env` is applied after the launch's own settings (the session's TERM).
PreparedExec prepare_exec(const Launch& launch,
                          const std::vector<std::pair<std::string, std::string>>& extra_env = {});

// In the forked child, before exec_prepared: a session of its own, with the
// pseudo-terminal's slave side as its controlling terminal and its standard
// input, output and error (the slave's own descriptor is closed).
void take_terminal(int slave);

// In the forked child: default signal handling, working directory, exec. Never returns;
// exit status 126 when the directory cannot be entered, 127 when the exec fails.
[[noreturn]] void exec_prepared(const PreparedExec& prepared);

}  // namespace corvelle::e2e
