#include "flow/pages.hpp"

#include <string>

#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "datapath/data_path_field.hpp"
#include "flow/page_texts.hpp"
#include "text/glyphs.hpp"

namespace corvelle {

namespace {

// Every print statement names its channel: these go to the screen.
void print_row(Runtime& rt, std::string_view cp437) {
  select_output(rt.files, -1);
  print_text(rt, cp437);
  print_char(rt, 13);
}

void print_page(Runtime& rt, const pages::Cp437Rows& rows) {
  for (const pages::Cp437Row& row : rows) print_row(rt, row.view());
}

// The band is plain ASCII, the same bytes in either form.
static_assert(cp437_text<kCols>(pages::kEndorsementBand).view() == pages::kEndorsementBand);

}  // namespace

void draw_title_page(Runtime& rt) { print_page(rt, pages::title_page()); }

void draw_data_path_page(Runtime& rt) {
  clear_screen(rt);
  print_page(rt, pages::data_path_page());
}

void draw_endorsement_page(Runtime& rt) {
  clear_screen(rt);
  print_page(rt, pages::endorsement_page());
  set_colours(rt, 0, 7, -1);
  set_cursor(rt, pages::kEndorsementBandRow, pages::kEndorsementBandColumn);
  print_row(rt, pages::kEndorsementBand);
  set_colours(rt, 7, 0, -1);
}

void redraw_data_path_row(Runtime& rt) {
  set_cursor(rt, kDataPathRow, 1);
  print_row(rt, pages::data_path_row_cp437());
}

}  // namespace corvelle
