/*
 * Proves that the data files open under the candidate path, going through a fixed table by a
 * reading position kept in the DataLocation. The whole list is read first, then each name is
 * opened and closed in table order, so the earliest one that fails decides the error.
 */
#include "datapath/required_files.hpp"

#include <string>

#include "console/error_numbers.hpp"
#include "console/errors.hpp"
#include "console/file_table.hpp"

namespace corvelle {

namespace {

// The array size is fixed: a name too many does not compile, but one too few leaves an empty name
// at the end.
constexpr std::array<std::string_view, kRequiredFiles> kTable = {
    "ARAPMGT.DAT",  "AVALFRAN.DAT", "BAL0.DAT",    "BAL1.DAT",     "BAL10.DAT",  "BAL11.DAT",
    "BAL12.DAT",    "BAL2.DAT",     "BAL3.DAT",    "BAL4.DAT",     "BAL5.DAT",   "BAL6.DAT",
    "BAL7.DAT",     "BAL8.DAT",     "BAL9.DAT",    "BALANCE.DAT",  "BONPEN.DAT", "DEBT.DAT",
    "ECONOMY.DAT",  "ENDCHECK.DAT", "FRAN.DAT",    "FRANVIEW.DAT", "INC0.DAT",   "INC1.DAT",
    "INC2.DAT",     "INC3.DAT",     "INC4.DAT",    "INC5.DAT",     "INC6.DAT",   "INC7.DAT",
    "INC8.DAT",     "INC9.DAT",     "INC10.DAT",   "INC11.DAT",    "INC12.DAT",  "INCIDENT.DAT",
    "INCIDRT.DAT",  "INCOME.DAT",   "INVENT.DAT",  "INVEST.DAT",   "ORDER.DAT",  "PERIOD.DAT",
    "PLANT.DAT",    "PPLANT.DAT",   "PRODUCT.DAT", "PROMO.DAT",    "PRORAT.DAT", "STAFF.DAT",
    "STAFFEED.DAT", "SUPPLIER.DAT", "UNSTAFF.DAT"};

std::string_view read_next_name(Runtime& rt, DataLocation& loc) {
  // The check below starts at 0 and reads exactly kRequiredFiles names, so it stays within the
  // table.
  if (loc.next_required >= kTable.size()) raise_error(rt.err, err::out_of_data);
  return kTable[loc.next_required++];
}

}  // namespace

const std::array<std::string_view, kRequiredFiles>& required_file_table() { return kTable; }

void required_files_check(Runtime& rt, DataLocation& loc) {
  // Set before the files are proved, so a failed check still leaves the candidate as the data
  // path.
  loc.data_path = loc.candidate;
  loc.next_required = 0;
  std::array<std::string, kRequiredFiles> list;
  for (auto& name : list) name = read_next_name(rt, loc);
  for (const auto& name : list) {
    open_and_close_for_input(rt.files, loc.data_path + name, 1, 1);
  }
}

}  // namespace corvelle
