#pragma once
// The teacher's command line. Each returns the exit status: 0 done, 1 failed
// (with the reason on standard error), 2 wrong use.
#include <cstdio>
#include <string>
#include <vector>

namespace classroom {

using Args = std::vector<std::string>;

int command_init(const Args& args);
int command_add(const Args& args, bool teacher);
int command_remove(const Args& args);
int command_reset_password(const Args& args);
int command_list(const Args& args);
int command_serve(const Args& args);
int command_school_map(const Args& args);

constexpr int kUsageStatus = 2;

// The usage text, for --help on standard output or a wrong use on standard error.
void print_usage(std::FILE* to);

}  // namespace classroom
