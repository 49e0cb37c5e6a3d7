/*
 * Locates a built .deb by package name and runs dpkg-deb on it to read a control field or extract
 * its files. A failed dpkg-deb run comes back as text the calling test can print.
 */
#include "package_files.hpp"

#include "command.hpp"
#include "install_paths.hpp"

namespace corvelle::install_test {

namespace fs = std::filesystem;
using e2e::Launch;

std::optional<fs::path> package_file(const std::string& name) {
  std::optional<fs::path> found;
  std::error_code ec;
  // With `ec`, a directory that cannot be opened gives an empty loop, hence nullopt.
  for (const auto& entry : fs::directory_iterator(kPackageDir, ec)) {
    const std::string file = entry.path().filename().string();
    // The underscore after the name keeps "corvelle" from matching "corvelle-x_...".
    if (file.starts_with(name + "_" CORVELLE_PACKAGE_VERSION "_") && file.ends_with(".deb")) {
      if (!found || fs::last_write_time(entry.path()) > fs::last_write_time(*found)) found = entry.path();
    }
  }
  return found;
}

std::string control_field(const fs::path& deb, const std::string& field) {
  CommandResult r = run_command(Launch{kDpkgDeb, {"-f", deb.string(), field}, {}, {}, {}});
  if (r.status != 0) return "(dpkg-deb failed: " + r.output + ")";
  while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
  return r.output;
}

std::string unpack(const fs::path& deb, const fs::path& root) {
  Launch unpack{kDpkgDeb, {"-x", deb.string(), root.string()}, {}, {}, {}};
  CommandResult r = run_command(unpack);
  return r.status == 0 ? std::string() : describe(unpack, r);
}

}  // namespace corvelle::install_test
