#pragma once
// The runtime's files: open, close, delete, the channels, buffered output.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/error_state.hpp"
#include "console/errors.hpp"
#include "dos/files.hpp"

namespace corvelle {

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

// The file table: the slots and the channels, over DOS's file services. The
// screen is shown before the host is asked to do file work (the console),
// and a refusal raises its error (the error state).
struct FileTable {
  FileTable(FileHost& dos_files, Console& shown, ErrorState& errors)
      : host(dos_files), console(shown), err(errors) {}

  FileHost& host;
  Console& console;
  ErrorState& err;
  std::array<std::optional<OpenFile>, kFileSlots> slots;
  Channels channels;
};

void open_file(FileTable& files, std::string_view name, std::string_view mode, std::int16_t number,
               std::int16_t record_length, std::int16_t sharing, Where where = Where::current());
// An open in mode I with its close straight after, for a caller that only
// asks whether the file opens: the same checks and errors as open_file and
// close_file, in their order.
void open_and_close_for_input(FileTable& files, std::string_view name, std::int16_t number,
                              std::int16_t sharing, Where where = Where::current());
// Opens, in mode O, a file that is to replace `name` whole (the host
// writes it under a temporary name beside it). Closing that number puts it
// in the name's place, with the errors of writing its buffer (12 when the
// disk cannot hold it, 21 for any other refusal), and leaves the old file
// as it was when that fails. Close with 0 (the end of the run, the hand-off)
// abandons it: a file cut off in mid-pass never replaces a complete one.
void open_replacement(FileTable& files, std::string_view name, std::int16_t number,
                      std::int16_t record_length, Where where = Where::current());
// 0 closes every open file; an unopened number is no error.
void close_file(FileTable& files, std::int16_t number, Where where = Where::current());
void delete_file(FileTable& files, std::string_view name, Where where = Where::current());
void select_output(FileTable& files, std::int16_t number, Where where = Where::current());
void select_input(FileTable& files, std::int16_t number, Where where = Where::current());

// Appends bytes to the output channel's file through its buffer.
void write_to_file(FileTable& files, std::string_view bytes, Where where = Where::current());

int open_file_count(const FileTable& files);

// For the reads, records and positions (file_reads, file_records): the open
// file of that number (nullptr when none), and the write buffer given to the
// host and emptied, whatever the outcome (err::none, or the error).
OpenFile* open_slot(FileTable& files, std::int16_t number);
ErrorNumber write_buffer(FileTable& files, OpenFile& f);

}  // namespace corvelle
