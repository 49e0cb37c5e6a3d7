/*
 * Runs the recovery box until a key withdraws it, reprinting the data path row only after the
 * blanking.
 */
#include "flow/recovery.hpp"

#include "console/errors.hpp"
#include "datapath/recovery_box.hpp"
#include "flow/key_wait.hpp"
#include "flow/pages.hpp"

namespace corvelle {

void recovery_box(Runtime& rt, const DataLocation& loc) {
  draw_recovery_box(rt, loc);
  key_wait(rt);
  blank_recovery_box(rt);
  redraw_data_path_row(rt);
  resume(rt);
}

}  // namespace corvelle
