#include "flow/pages.hpp"

#include <string>

#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "datapath/data_path_field.hpp"
#include "flow/page_texts.hpp"
#include "platform/text/glyphs.hpp"

namespace corvelle {

namespace {

// Every print statement names its channel: these go to the screen.
void print_row(Runtime& rt, std::string_view utf8) {
  select_output(rt, -1);
  print_text(rt, cp437_from_utf8(utf8));
  print_char(rt, 13);
}

void print_page(Runtime& rt, const pages::Rows& rows) {
  for (std::string_view row : rows) print_row(rt, row);
}

}  // namespace

void draw_title_page(Runtime& rt) { print_page(rt, pages::title_rows()); }

void draw_data_path_page(Runtime& rt) {
  clear_screen(rt);
  print_page(rt, pages::data_path_rows());
}

void draw_endorsement_page(Runtime& rt) {
  clear_screen(rt);
  print_page(rt, pages::endorsement_rows());
  set_colours(rt, 0, 7, -1);
  set_cursor(rt, pages::kEndorsementBandRow, pages::kEndorsementBandColumn);
  print_row(rt, pages::kEndorsementBand);
  set_colours(rt, 7, 0, -1);
}

void redraw_data_path_row(Runtime& rt) {
  set_cursor(rt, kDataPathRow, 1);
  print_row(rt, pages::data_path_row());
}

}  // namespace corvelle
