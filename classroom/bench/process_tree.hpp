#pragma once
// A server and every process below it, read from /proc: their memory as
// proportional set sizes, and an end for all of them.
#include <sys/types.h>

#include <vector>

namespace classroom::bench {

std::vector<pid_t> descendants(pid_t root);
long pss_kib(pid_t pid);
// The root's and its descendants' together.
long tree_pss_kib(pid_t root);
// SIGTERM to the root, reaped; then SIGKILL to what was below it.
void end_tree(pid_t root);

}  // namespace classroom::bench
