#pragma once
// Fixed-length records of files in mode R, and the length, position and seek
// of every file.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/errors.hpp"
#include "console/runtime.hpp"

namespace corvelle {

// Records count from 1 up to this; another number is 63.
constexpr std::int64_t kMaxRecord = INT32_MAX;

// Record n as record-length bytes: a short last record, and a record at or
// past the end, completed with zero bytes. The position moves past it.
std::string read_record(Runtime& rt, std::int16_t number, std::int64_t n, Where where = Where::current());
// Bytes at record n, completed with blanks; more than the record length is
// 50. A record past the end lengthens the file (zero bytes in between).
void write_record(Runtime& rt, std::int16_t number, std::int64_t n, std::string_view bytes,
                  Where where = Where::current());

// In bytes, buffered ones included.
std::int64_t file_length(Runtime& rt, std::int16_t number, Where where = Where::current());
// Mode R: the next record's number. Otherwise the next byte's offset from 0.
std::int64_t file_position(Runtime& rt, std::int16_t number, Where where = Where::current());
// Moves the position: a record from 1 in mode R, else a byte offset from 0
// (63 out of range). A file being written gives its buffer to the host first.
void seek_file(Runtime& rt, std::int16_t number, std::int64_t position, Where where = Where::current());

// The records a file in mode R holds, a short last one included.
std::int64_t records_in(Runtime& rt, const OpenFile& f, Where where = Where::current());

}  // namespace corvelle
