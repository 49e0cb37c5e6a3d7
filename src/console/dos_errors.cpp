/*
 * Picks the run-time error by the refused step as well as the code: dos::file_not_found gives
 * file_not_found for file_for_input but file_refused for file.
 */
#include "console/dos_errors.hpp"

namespace corvelle {

ErrorNumber error_for(DosStep step, DosCode code) {
  if (code == dos::ok) return err::none;
  switch (step) {
    case DosStep::file:
      return err::file_refused;
    case DosStep::file_for_input:
      return code == dos::file_not_found ? err::file_not_found : err::file_refused;
    case DosStep::file_write:
      return code == dos::disk_full ? err::disk_full : err::file_refused;
    case DosStep::module_open:
      return err::file_not_found;
    case DosStep::module_read:
      return err::module_unreadable;
    case DosStep::module_image:
      return err::out_of_memory;
    case DosStep::module_memory:
      return code == dos::not_enough_memory ? err::out_of_memory : err::module_unreadable;
  }
  // Reached only with a DosStep value that has no case above.
  return err::file_refused;
}

}  // namespace corvelle
