#include "console/error_report.hpp"

#include <cstdio>
#include <string_view>

#include "console/screen_draw.hpp"

namespace corvelle {

void error_report(Runtime& rt, ErrorNumber n, Where where) {
  rt.files.channels.output = -1;
  rt.con.attr = 0x07;
  // Built without taking memory: this may be the report of string space
  // that has run out.
  char text[64];
  int length = std::snprintf(text, sizeof text, "Run-time error #%d at address %s", error_value(n),
                             address_text(where).text);
  draw_text(rt, std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace corvelle
