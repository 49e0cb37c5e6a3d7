/*
 * Describes how to start the built program, directly or from a shell, and fills directories with
 * the data files it requires. The launches are plain values that a test may still change before a
 * session runs them. Both forms of create_required_files walk the same list, so a name added there
 * reaches every prepared directory.
 */
#include "corvelle_launch.hpp"

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace corvelle::e2e {

std::string corvelle_program() { return std::string(CORVELLE_BUILD_DIR) + "/corvelle"; }

std::string build_tool(std::string_view name) {
  return std::string(CORVELLE_BUILD_DIR) + "/" + std::string(name);
}

Launch corvelle_in(const TempDir& dir) {
  Launch l;
  l.program = corvelle_program();
  l.working_dir = dir.path().string();
  // Settings inherited from the test runner's own surroundings would otherwise change how the
  // program starts.
  l.unset_env = {"CORVELLE_SHARED_FD", "SSH_CONNECTION", "COLUMNS", "LINES"};
  return l;
}

Launch through_shell(Launch launch, const std::string& script) {
  // The shell takes the first word after the script as "$0" and the rest as "$@". The list is
  // built before launch.program is overwritten, because it needs the old value.
  std::vector<std::string> args = {"-c", script, launch.program};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  launch.args = std::move(args);
  launch.program = "/bin/sh";
  return launch;
}

const std::array<std::string_view, 51>& required_data_files() {
  static constexpr std::array<std::string_view, 51> kFiles = {
      "ARAPMGT.DAT",  "AVALFRAN.DAT", "BAL0.DAT",    "BAL1.DAT",     "BAL10.DAT",  "BAL11.DAT",
      "BAL12.DAT",    "BAL2.DAT",     "BAL3.DAT",    "BAL4.DAT",     "BAL5.DAT",   "BAL6.DAT",
      "BAL7.DAT",     "BAL8.DAT",     "BAL9.DAT",    "BALANCE.DAT",  "BONPEN.DAT", "DEBT.DAT",
      "ECONOMY.DAT",  "ENDCHECK.DAT", "FRAN.DAT",    "FRANVIEW.DAT", "INC0.DAT",   "INC1.DAT",
      "INC2.DAT",     "INC3.DAT",     "INC4.DAT",    "INC5.DAT",     "INC6.DAT",   "INC7.DAT",
      "INC8.DAT",     "INC9.DAT",     "INC10.DAT",   "INC11.DAT",    "INC12.DAT",  "INCIDENT.DAT",
      "INCIDRT.DAT",  "INCOME.DAT",   "INVENT.DAT",  "INVEST.DAT",   "ORDER.DAT",  "PERIOD.DAT",
      "PLANT.DAT",    "PPLANT.DAT",   "PRODUCT.DAT", "PROMO.DAT",    "PRORAT.DAT", "STAFF.DAT",
      "STAFFEED.DAT", "SUPPLIER.DAT", "UNSTAFF.DAT",
  };
  return kFiles;
}

void create_required_files(const TempDir& dir) {
  for (std::string_view name : required_data_files()) dir.write_file(name);
}

void create_required_files(const std::filesystem::path& dir, bool lower_case) {
  for (std::string_view name : required_data_files()) {
    std::string on_disk(name);
    // tolower is undefined for negative values, hence the step through unsigned char.
    if (lower_case)
      for (char& c : on_disk) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::ofstream out(dir / on_disk, std::ios::binary | std::ios::trunc);
    out << name;
    if (!out) throw std::runtime_error("cannot write " + (dir / on_disk).string());
  }
}

}  // namespace corvelle::e2e
