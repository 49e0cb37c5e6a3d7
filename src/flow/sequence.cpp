#include "flow/sequence.hpp"

#include "console/errors.hpp"
#include "datapath/data_location.hpp"
#include "datapath/entry.hpp"
#include "datapath/required_files.hpp"
#include "flow/key_wait.hpp"
#include "flow/pages.hpp"
#include "flow/recovery_box.hpp"
#include "flow/wait_indicator.hpp"
#include "handoff/handoff.hpp"
#include "prorate/proration.hpp"

namespace corvelle {

namespace {

constexpr std::string_view kNextModule = "PRESS.CHN";

}  // namespace

void run_program(Runtime& rt, ModuleStart& start) {
  DataLocation loc;
  ProrationTable table;
  arm_trap(rt.err);
  // The pages before the data path entry are drawn once; the recovery box
  // resumes at the entry.
  bool at_entry = false;
  for (;;) {
    try {
      if (!at_entry) {
        draw_title_page(rt);
        key_wait(rt);
        draw_data_path_page(rt);
      }
      at_entry = true;
      if (data_path_entry(rt, loc)) {
        required_files_check(rt, loc);
        draw_endorsement_page(rt);
        key_wait(rt);
        show_wait_indicator(rt);
        write_proration_table(rt, loc.data_path, table, start.random);
        hand_off(rt, kNextModule, loc.data_path, start.random);
      }
      // Here the probe found no such directory: the path route.
    } catch (const TrappedError&) {
      // The one trap: the error route.
      at_entry = true;
    }
    recovery_box(rt, loc);
  }
}

}  // namespace corvelle
