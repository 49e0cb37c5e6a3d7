#pragma once
// Files, by number, as the simulation's modules use them. Names are code page
// 437 bytes, matched without regard to case, with "\" or "/" between
// components; a data file's name is the data path followed by the file name.
//
// Every failure raises a numbered error (errors.hpp): 7 bad mode, 9 number
// already open, 10 all 20 slots used, 16 not found (mode I), 21 refused by
// the host, 12 disk full, 22 printing to a file no longer open.
#include <cstdint>
#include <source_location>
#include <string_view>

namespace corvelle::api {

class Module;

using Where = std::source_location;

// The record length the simulation's files are opened with.
inline constexpr std::int16_t kRecordLength = 128;

// Mode "I" reads an existing file, "O" creates or empties one, "A" appends,
// "R" reads and writes; every mode asks for write access, so a read-only file
// is refused (21). Sharing code 1 keeps others out while the file is open.
void open_file(Module& m, std::string_view name, std::string_view mode, std::int16_t number,
               std::int16_t record_length = kRecordLength, std::int16_t sharing = 1,
               Where where = Where::current());
// 0 closes every open file; a number that is not open is no error. Buffered
// bytes are written first, and a failure of that write is raised after the
// close.
void close_file(Module& m, std::int16_t number, Where where = Where::current());
// Any refusal, a missing file included, is 21.
void delete_file(Module& m, std::string_view name, Where where = Where::current());

// The output channel: -1 the screen, or the number of a file open in mode O
// or A, which the print operations (console.hpp) then write to.
void select_output(Module& m, std::int16_t number, Where where = Where::current());
// The input channel: -1 the keyboard, or the number of a file open in mode I.
// The keyboard poll and the line editor read the keyboard whatever it is:
// the runtime has no operation that reads a file.
void select_input(Module& m, std::int16_t number, Where where = Where::current());
// A number that is not open is 22, a file in another mode 7.

int open_file_count(const Module& m);

}  // namespace corvelle::api
