#pragma once
// What every tool that takes arguments answers the same way: --help and
// --version on standard output with status 0, a usage error on standard
// error with status 2.
#include <optional>
#include <string>
#include <string_view>

#include "corvelle/version.hpp"
#include "host/host_calls.hpp"

namespace corvelle::tools {

constexpr int kUsageStatus = 2;

inline void say(int fd, std::string_view text) { host::write_all(fd, text.data(), text.size()); }

// The tool's answer when its first argument asks for help or the version, or
// when an argument looks like an option it does not know; nothing when the
// arguments are for the tool's own work. `help` is the whole help text.
inline std::optional<int> common_options(int argc, char** argv, std::string_view name,
                                         std::string_view help) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") return std::nullopt;
    if (arg == "--help" || arg == "-h") {
      say(STDOUT_FILENO, help);
      return 0;
    }
    if (arg == "--version") {
      say(STDOUT_FILENO, std::string(name) + " (Corvelle) " CORVELLE_VERSION_STRING "\n");
      return 0;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      say(STDERR_FILENO, std::string(name) + ": unknown option " + std::string(arg) + "\n" +
                             std::string(help.substr(0, help.find('\n') + 1)));
      return kUsageStatus;
    }
  }
  return std::nullopt;
}

}  // namespace corvelle::tools
