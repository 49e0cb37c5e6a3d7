#include "flow/wait_indicator.hpp"

#include <string>

#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "flow/page_layout.hpp"

namespace corvelle {

void show_wait_indicator(Runtime& rt) {
  select_output(rt.files, -1);
  set_cursor(rt, pages::kPromptRow, pages::kWaitBlankColumn);
  print_text(rt, std::string(pages::kWaitBlankWidth, ' '));
  print_char(rt, 13);
  set_colours(rt, 16, 7, -1);
  set_cursor(rt, pages::kPromptRow, pages::kWaitColumn);
  select_output(rt.files, -1);
  print_text(rt, pages::kWaitText);
  print_char(rt, 13);
  set_colours(rt, 7, 0, -1);
  // The indicator stays while the table is written and the next module loads.
  flush_screen(rt);
}

}  // namespace corvelle
