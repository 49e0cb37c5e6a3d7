/*
 * Handles records by number, and length, position and seek for open files. In mode R the position
 * is next_record, a number kept apart from the host's offset, and each record read or write seeks
 * for itself. In the other modes the position is the host's offset corrected by the bytes waiting
 * in read_ahead or buffer.
 */
#include "console/file_records.hpp"

#include <algorithm>

#include "console/dos_errors.hpp"
#include "console/error_numbers.hpp"
#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "dos/dos_codes.hpp"

namespace corvelle {

namespace {

OpenFile& open_file_of(Runtime& rt, std::int16_t number, Where where) {
  OpenFile* f = open_slot(rt.files, number);
  if (!f) raise_error(rt.err, err::file_not_open, where);
  return *f;
}

OpenFile& record_file(Runtime& rt, std::int16_t number, Where where) {
  OpenFile& f = open_file_of(rt, number, where);
  if (f.mode != 'R') raise_error(rt.err, err::bad_file_mode, where);
  return f;
}

// A length of 0 counts as 1, which also keeps records_in from dividing by zero.
std::size_t record_length(const OpenFile& f) { return std::max<std::size_t>(f.record_length, 1); }

std::uint64_t checked(Runtime& rt, Position p, Where where) {
  if (p.code != dos::ok) raise_error(rt.err, error_for(DosStep::file, p.code), where);
  return p.offset;
}

// The file positioned at record n's first byte.
void seek_record(Runtime& rt, OpenFile& f, std::int64_t n, Where where) {
  // Checked before the cast below, where n = 0 would wrap to a huge offset. With 128-byte records,
  // record 3 starts at 2 * 128 = 256.
  if (n < 1 || n > kMaxRecord) raise_error(rt.err, err::bad_record_number, where);
  flush_screen(rt);
  checked(rt, rt.host.files.seek_to(f.handle, static_cast<std::uint64_t>(n - 1) * record_length(f)), where);
}

bool writes(const OpenFile& f) { return f.mode == 'O' || f.mode == 'A'; }

}  // namespace

std::string read_record(Runtime& rt, std::int16_t number, std::int64_t n, Where where) {
  OpenFile& f = record_file(rt, number, where);
  seek_record(rt, f, n, where);
  // Zeros go in first, so whatever the host does not deliver stays zero: 100 bytes read of 128
  // leave 28 zeros.
  std::string record(record_length(f), '\0');
  Moved got = rt.host.files.read(f.handle, reinterpret_cast<std::uint8_t*>(record.data()), record.size());
  if (got.code != dos::ok) raise_error(rt.err, error_for(DosStep::file, got.code), where);
  // Reached only after a good read; an error leaves next_record where it was.
  f.next_record = n + 1;
  return record;
}

void write_record(Runtime& rt, std::int16_t number, std::int64_t n, std::string_view bytes, Where where) {
  OpenFile& f = record_file(rt, number, where);
  // Tested before the seek and the write, so an oversized record changes nothing in the file.
  if (bytes.size() > record_length(f)) raise_error(rt.err, err::field_overflow, where);
  seek_record(rt, f, n, where);
  std::string record(bytes);
  record.resize(record_length(f), ' ');
  Moved written =
      rt.host.files.write(f.handle, reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
  if (written.code != dos::ok) raise_error(rt.err, error_for(DosStep::file, written.code), where);
  // A write that stored fewer bytes found the disk full.
  if (written.bytes < record.size()) raise_error(rt.err, err::disk_full, where);
  f.next_record = n + 1;
}

std::int64_t file_length(Runtime& rt, std::int16_t number, Where where) {
  OpenFile& f = open_file_of(rt, number, where);
  auto length = static_cast<std::int64_t>(checked(rt, rt.host.files.length(f.handle), where));
  if (!writes(f) || f.buffer.empty()) return length;
  auto at = static_cast<std::int64_t>(checked(rt, rt.host.files.tell(f.handle), where));
  // The buffer will land at the host's offset, which may lie inside the file. With length 1000 and
  // 24 bytes buffered, offset 1000 gives 1024, but offset 100 gives max(1000, 124) = 1000.
  return std::max(length, at + static_cast<std::int64_t>(f.buffer.size()));
}

std::int64_t file_position(Runtime& rt, std::int16_t number, Where where) {
  OpenFile& f = open_file_of(rt, number, where);
  if (f.mode == 'R') return f.next_record;
  auto at = static_cast<std::int64_t>(checked(rt, rt.host.files.tell(f.handle), where));
  // The host is ahead by the bytes read but not yet taken: offset 128 with 28 of 128 taken gives
  // 28.
  if (f.mode == 'I') return at - static_cast<std::int64_t>(f.read_ahead.size() - f.read_taken);
  return at + static_cast<std::int64_t>(f.buffer.size());
}

void seek_file(Runtime& rt, std::int16_t number, std::int64_t position, Where where) {
  OpenFile& f = open_file_of(rt, number, where);
  if (f.mode == 'R') {
    if (position < 1 || position > kMaxRecord) raise_error(rt.err, err::bad_record_number, where);
    // Only the number changes; the host is asked to seek when a record is next read or written.
    f.next_record = position;
    return;
  }
  if (position < 0) raise_error(rt.err, err::bad_record_number, where);
  // The buffered bytes belong at the old offset, so they must be written before the host moves. If
  // that fails, the error is raised and no seek is made.
  if (writes(f)) {
    if (ErrorNumber e = write_buffer(rt.files, f); e != err::none) raise_error(rt.err, e, where);
  }
  // These bytes came from the old offset; kept, they would be handed out as if read at the new
  // one.
  f.read_ahead.clear();
  f.read_taken = 0;
  flush_screen(rt);
  checked(rt, rt.host.files.seek_to(f.handle, static_cast<std::uint64_t>(position)), where);
}

std::int64_t records_in(Runtime& rt, const OpenFile& f, Where where) {
  auto length = checked(rt, rt.host.files.length(f.handle), where);
  // Rounds up: 300 bytes in records of 128 give 427 / 128 = 3, and an empty file gives 0.
  return static_cast<std::int64_t>((length + record_length(f) - 1) / record_length(f));
}

}  // namespace corvelle
