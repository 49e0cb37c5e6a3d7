#pragma once
// The runtime's files: open, close, delete, the channels, buffered output.
#include <cstdint>
#include <string_view>

#include "console/errors.hpp"
#include "console/runtime.hpp"

namespace corvelle {

void open_file(Runtime& rt, std::string_view name, std::string_view mode, std::int16_t number,
               std::int16_t record_length, std::int16_t sharing, Where where = Where::current());
// Opens, in mode O, a file that is to replace `name` whole (the host
// writes it under a temporary name beside it). Closing that number puts it
// in the name's place, with the errors of writing its buffer (12 when the
// disk cannot hold it, 21 for any other refusal), and leaves the old file
// as it was when that fails. Close with 0 (the end of the run, the hand-off)
// abandons it: a file cut off in mid-pass never replaces a complete one.
void open_replacement(Runtime& rt, std::string_view name, std::int16_t number, std::int16_t record_length,
                      Where where = Where::current());
// 0 closes every open file; an unopened number is no error.
void close_file(Runtime& rt, std::int16_t number, Where where = Where::current());
void delete_file(Runtime& rt, std::string_view name, Where where = Where::current());
void select_output(Runtime& rt, std::int16_t number, Where where = Where::current());
void select_input(Runtime& rt, std::int16_t number, Where where = Where::current());

// Appends bytes to the output channel's file through its buffer.
void write_to_file(Runtime& rt, std::string_view bytes, Where where = Where::current());

int open_file_count(const Runtime& rt);

// For the reads, records and positions (file_reads, file_records): the open
// file of that number (nullptr when none), and the write buffer given to the
// host and emptied, whatever the outcome (err::none, or the error).
OpenFile* open_slot(Runtime& rt, std::int16_t number);
ErrorNumber write_buffer(Runtime& rt, OpenFile& f);

}  // namespace corvelle
