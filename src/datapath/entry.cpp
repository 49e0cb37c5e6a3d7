/*
 * Reads a candidate path from the keyboard and searches its directory to the end, leaving path,
 * pattern and final code in the DataLocation.
 */
#include "datapath/entry.hpp"

#include "console/file_table.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "datapath/data_path_field.hpp"
#include "datapath/dir_search.hpp"
#include "dos/dos_codes.hpp"

namespace corvelle {

bool data_path_entry(Runtime& rt, DataLocation& loc) {
  loc.probe_code = dos::ok;
  set_cursor(rt, kDataPathRow, kFieldLeadColumn);
  select_output(rt.files, -1);
  print_text(rt, " ");
  select_input(rt.files, -1);
  loc.candidate = read_line(rt);
  select_output(rt.files, -1);
  print_char(rt, 13);
  // The probe lists the whole directory; only its final code counts.
  flush_screen(rt);
  loc.pattern = loc.candidate + "*.*";
  // A failed search leaves the buffer alone, so without this refill an earlier probe's name would
  // remain.
  loc.found_name.assign(kFoundNameLength, ' ');
  loc.probe_code = find_first(rt.host.files, loc.search, loc.pattern, loc.found_name);
  if (loc.probe_code == dos::ok) loc.probe_code = find_rest(rt.host.files, loc.search, loc.found_name);
  // Any other code, such as no_more_files, counts as a pass.
  return loc.probe_code != dos::path_not_found;
}

}  // namespace corvelle
