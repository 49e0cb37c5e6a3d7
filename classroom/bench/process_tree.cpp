/*
 * Rebuilds the process tree from the parent ids in /proc on each call, so memory sums and the
 * ending of a tree work from a snapshot that lacks processes started later.
 */
#include "process_tree.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace classroom::bench {

long pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

std::vector<pid_t> descendants(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  DIR* d = ::opendir("/proc");
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name sits in parentheses and may itself hold spaces or ')', so parsing starts
    // after the last one: "42 (a) b) S 7" gives state S and parent 7.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    children[ppid].push_back(pid);
  }
  if (d) ::closedir(d);
  std::vector<pid_t> out, todo{root};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    for (pid_t c : children[p]) {
      out.push_back(c);
      todo.push_back(c);
    }
  }
  return out;
}

long tree_pss_kib(pid_t root) {
  long total = pss_kib(root);
  for (pid_t p : descendants(root)) total += pss_kib(p);
  return total;
}

void end_tree(pid_t root) {
  if (root <= 0) return;
  // Listed before the root is signalled: once it dies its children get another parent, and a walk
  // from the root would no longer find them.
  std::vector<pid_t> below = descendants(root);
  ::kill(root, SIGTERM);
  ::waitpid(root, nullptr, 0);
  for (pid_t p : below) ::kill(p, SIGKILL);
}

}  // namespace classroom::bench
