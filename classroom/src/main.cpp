// corvelle-classroom: the teacher's command line and the class's server.
#include <cstdio>
#include <exception>
#include <string>

#include "auth/passwords.hpp"
#include "cli/commands.hpp"
#include "keeper/run_keeper.hpp"
#include "corvelle/version.hpp"

// Turns the command line into one call: the first argument names the command, the rest go to its
// handler, and what the handler returns becomes the exit status. A missing or unknown command
// gives kUsageStatus, and a std::exception from a handler is printed and gives 1.
int main(int argc, char** argv) {
  using namespace classroom;
  if (argc < 2) {
    print_usage(stderr);
    return kUsageStatus;
  }
  std::string command = argv[1];
  Args rest(argv + 2, argv + argc);
  // Runs before any command, so `init --help` prints the usage and starts nothing. Arguments after
  // `--` are not looked at, and a bare `help` counts in first place alone.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || (i == 1 && arg == "help")) {
      print_usage(stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("corvelle-classroom (Corvelle) " CORVELLE_VERSION_STRING);
      return 0;
    }
  }
  try {
    start_crypto();
    if (command == "init") return command_init(rest);
    if (command == "add-student") return command_add(rest, false);
    if (command == "add-teacher") return command_add(rest, true);
    if (command == "remove-student") return command_remove(rest);
    if (command == "reset-password") return command_reset_password(rest);
    if (command == "list") return command_list(rest);
    if (command == "serve") return command_serve(rest);
    if (command == "school-map") return command_school_map(rest);
    // Started by `serve` itself, never by the teacher.
    if (command == "keep-runs" && rest.size() == 1) return keep_runs(rest[0]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvelle-classroom: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "corvelle-classroom: unknown command %s\nTry: corvelle-classroom --help\n",
               command.c_str());
  return kUsageStatus;
}
