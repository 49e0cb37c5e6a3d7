/*
 * Sends printed text, single codes and numbers either to the file selected for output or to the
 * screen, deciding anew on each call from the channel state.
 */
#include "console/output.hpp"

#include <string>

#include "console/file_table.hpp"
#include "console/screen_draw.hpp"

namespace corvelle {

namespace {

bool to_file(const Channels& channels) { return channels.output != -1; }

}  // namespace

void print_text(Runtime& rt, std::string_view text, Where where) {
  if (to_file(rt.files.channels)) {
    write_to_file(rt.files, text, where);
    return;
  }
  draw_text(rt, text);
}

void print_char(Runtime& rt, std::uint8_t code, Where where) {
  if (to_file(rt.files.channels)) {
    // Only this path expands 13 to two bytes; a 13 inside print_text's bytes reaches the file
    // alone.
    if (code == 13)
      write_to_file(rt.files, "\r\n", where);
    else
      write_to_file(rt.files, std::string_view(reinterpret_cast<const char*>(&code), 1), where);
    return;
  }
  draw_code(rt, code);
}

void print_number(Runtime& rt, long value, Where where) { print_text(rt, std::to_string(value), where); }

}  // namespace corvelle
