#pragma once
// The runtime's files: open, close, delete, the channels, buffered output.
#include <cstdint>
#include <string_view>

#include "console/errors.hpp"
#include "console/runtime.hpp"

namespace corvelle {

void open_file(Runtime& rt, std::string_view name, std::string_view mode, std::int16_t number,
               std::int16_t record_length, std::int16_t sharing, Where where = Where::current());
// 0 closes every open file; an unopened number is no error.
void close_file(Runtime& rt, std::int16_t number, Where where = Where::current());
void delete_file(Runtime& rt, std::string_view name, Where where = Where::current());
void select_output(Runtime& rt, std::int16_t number, Where where = Where::current());
void select_input(Runtime& rt, std::int16_t number, Where where = Where::current());

// Appends bytes to the output channel's file through its buffer.
void write_to_file(Runtime& rt, std::string_view bytes, Where where = Where::current());

int open_file_count(const Runtime& rt);

}  // namespace corvelle
