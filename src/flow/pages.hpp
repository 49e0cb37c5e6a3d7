#pragma once
// Drawing the three pages.
#include <string_view>

#include "console/runtime.hpp"

namespace corvelle {

// No clear first: the title page lands where start-up left the cursor.
void draw_title_page(Runtime& rt);
void draw_data_path_page(Runtime& rt);
void draw_endorsement_page(Runtime& rt);

// The data path field's row again, from column 1 (after the recovery box).
void redraw_data_path_row(Runtime& rt);

}  // namespace corvelle
