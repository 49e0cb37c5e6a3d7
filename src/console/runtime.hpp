#pragma once
// The runtime's state for one run: console, errors, channels, file table, and
// the host services underneath.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <vector>

#include "console/error_numbers.hpp"
#include "term/cell.hpp"
#include "dos/files.hpp"
#include "term/keyboard.hpp"
#include "dos/process.hpp"
#include "term/renderer.hpp"
#include "term/tty.hpp"

namespace corvelle {

struct ConsoleState {
  Frame screen;              // cells, cursor position, cursor shown
  std::uint8_t attr = 0x07;  // the current attribute
  std::uint8_t border = 0;
};

struct ErrorState {
  ErrorNumber last = ErrorNumber::none;
  bool trap_armed = false;
  bool handling = false;
  std::source_location place;  // the failing request, for the report
  // Room held back for the run: given up when string space runs out, so the
  // error report can still be drawn.
  std::vector<std::byte> reserve;
  bool out_of_string_space = false;  // place is the request that ran out
};

struct Channels {
  std::int16_t output = -1;  // -1 the screen
  std::int16_t input = -1;   // -1 the keyboard
};

// The record length every file of the program is opened with: what each
// slot's buffer holds before it goes to the host.
constexpr std::int16_t kRecordLength = 128;

struct OpenFile {
  std::int16_t number = 0;
  char mode = 'I';  // R, I, O or A
  int handle = -1;
  std::uint16_t record_length = kRecordLength;
  std::vector<std::uint8_t> buffer;  // fill count is buffer.size()
  bool replaces = false;             // a replacement: only its own close puts it in place
  // Mode I: bytes read ahead from the host, a record length at a time, and
  // how many of them the module has taken.
  std::vector<std::uint8_t> read_ahead;
  std::size_t read_taken = 0;
  std::int64_t next_record = 1;  // mode R: the record the variants without a number use
};

constexpr int kFileSlots = 20;
struct FileTable {
  std::array<std::optional<OpenFile>, kFileSlots> slots;
};

struct Host {
  TtyIo& tty;
  FileHost& files;
  ProcessHost* process = nullptr;
  int esc_deadline_ms = 50;
};

struct Runtime {
  explicit Runtime(Host h) : host(h), keyboard(h.tty, h.esc_deadline_ms) {}

  Host host;
  Renderer renderer;
  Keyboard keyboard;
  ConsoleState con;
  ErrorState err;
  Channels channels;
  FileTable files;
  bool ending = false;  // end the run is closing the files
};

// A fresh start: whole-screen text area, attribute 07, cursor hidden at 1,1,
// the screen cleared.
void start_fresh(Runtime& rt);

}  // namespace corvelle
