/*
 * Builds the argument and environment arrays for a program under test and carries out the child's
 * side of starting it. prepare_exec does the allocating work up front, so that after the fork
 * take_terminal and exec_prepared only make system calls on finished arrays. Where a terminal is
 * wanted, take_terminal has to run before exec_prepared, which does not return.
 */
#include "child_process.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

extern char** environ;

namespace corvelle::e2e {

namespace {

std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

void set_entry(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  // Earlier entries of that name go first, so no stale duplicate can be found ahead of the new
  // value.
  std::erase_if(env, [&](const std::string& e) { return env_name(e) == name; });
  env.push_back(name + "=" + value);
}

// CORVELLE_E2E_WRAPPER ("valgrind --opt ..."), words split at spaces, runs
// every program under test inside it (`make memcheck`).
std::vector<std::string> wrapper_words() {
  std::vector<std::string> words;
  const char* w = std::getenv("CORVELLE_E2E_WRAPPER");
  std::string word;
  // The terminating zero ends a word just as a space does, so the last word is kept; an unset
  // variable gives no words.
  for (const char* c = w ? w : "";; ++c) {
    if (*c == ' ' || *c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  return words;
}

}  // namespace

PreparedExec prepare_exec(const Launch& launch,
                          const std::vector<std::pair<std::string, std::string>>& extra_env) {
  PreparedExec p;
  p.program = launch.program;
  p.working_dir = launch.working_dir;
  std::vector<std::string> wrapper = wrapper_words();
  if (!wrapper.empty()) {
    p.program = wrapper.front();
    p.argv_storage = wrapper;
  }
  p.argv_storage.push_back(launch.program);
  p.argv_storage.insert(p.argv_storage.end(), launch.args.begin(), launch.args.end());

  for (char** e = environ; e && *e; ++e) p.env_storage.emplace_back(*e);
  for (const auto& name : launch.unset_env)
    std::erase_if(p.env_storage, [&](const std::string& e) { return env_name(e) == name; });
  for (const auto& [name, value] : launch.env) set_entry(p.env_storage, name, value);
  for (const auto& [name, value] : extra_env) set_entry(p.env_storage, name, value);

  // Pointers are taken only once the storage is complete, since a growing vector moves its
  // strings.
  for (auto& s : p.argv_storage) p.argv.push_back(s.data());
  p.argv.push_back(nullptr);
  for (auto& s : p.env_storage) p.envp.push_back(s.data());
  p.envp.push_back(nullptr);
  return p;
}

void take_terminal(int slave) {
  // Only a session leader can acquire a controlling terminal, so setsid comes before the ioctl.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  if (slave > 2) close(slave);
}

void exec_prepared(const PreparedExec& p) {
  // The test runner's dispositions and mask must not leak into the program under test.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ignored signals would stay ignored across execve.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
  }
  if (!p.working_dir.empty() && chdir(p.working_dir.c_str()) != 0) _exit(126);
  execve(p.program.c_str(), p.argv.data(), p.envp.data());
  _exit(127);
}

}  // namespace corvelle::e2e
