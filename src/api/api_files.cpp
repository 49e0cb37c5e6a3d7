/*
 * Gives modules the runtime's files by number, each operation run inside translated so that a
 * trapped error arrives as the interface's TrappedError. Opening, closing, deleting and choosing
 * channels work on the file table alone; reads, records and positions take the whole runtime,
 * since an input channel of -1 means the keyboard. A file is opened first, and its slot then keeps
 * the next record number that the record calls without n depend on.
 */
#include "corvelle/files.hpp"

#include "api/api_access.hpp"
#include "console/file_reads.hpp"
#include "console/file_records.hpp"
#include "console/file_table.hpp"

namespace corvelle::api {

// The interface's default argument for open_file uses its own constant, so it has to match the
// runtime's record length.
static_assert(kRecordLength == corvelle::kRecordLength);

void open_file(Module& m, std::string_view name, std::string_view mode, std::int16_t number,
               std::int16_t record_length, std::int16_t sharing, Where where) {
  translated([&] { corvelle::open_file(m.rt.files, name, mode, number, record_length, sharing, where); });
}

void close_file(Module& m, std::int16_t number, Where where) {
  translated([&] { corvelle::close_file(m.rt.files, number, where); });
}

void delete_file(Module& m, std::string_view name, Where where) {
  translated([&] { corvelle::delete_file(m.rt.files, name, where); });
}

void select_output(Module& m, std::int16_t number, Where where) {
  translated([&] { corvelle::select_output(m.rt.files, number, where); });
}

void select_input(Module& m, std::int16_t number, Where where) {
  translated([&] { corvelle::select_input(m.rt.files, number, where); });
}

int open_file_count(const Module& m) { return corvelle::open_file_count(m.rt.files); }

std::string read_text_line(Module& m, Where where) {
  return translated([&] { return corvelle::read_text_line(m.rt, where); });
}

std::string read_field(Module& m, Where where) {
  return translated([&] { return corvelle::read_field(m.rt, where); });
}

bool end_of_file(Module& m, std::int16_t number, Where where) {
  return translated([&] { return corvelle::end_of_file(m.rt, number, where); });
}

std::string read_record(Module& m, std::int16_t number, std::int64_t n, Where where) {
  return translated([&] { return corvelle::read_record(m.rt, number, n, where); });
}

std::string read_record(Module& m, std::int16_t number, Where where) {
  return translated([&] {
    // The position lives in the open slot: after record 3 has been read it is 4, and that is what
    // this call reads. A number that is not open has no slot; the valid record number 1 is passed
    // instead, so the runtime reports error 22 and not a bad record number.
    corvelle::OpenFile* f = corvelle::open_slot(m.rt.files, number);
    return corvelle::read_record(m.rt, number, f ? f->next_record : 1, where);
  });
}

void write_record(Module& m, std::int16_t number, std::int64_t n, std::string_view bytes, Where where) {
  translated([&] { corvelle::write_record(m.rt, number, n, bytes, where); });
}

void write_record(Module& m, std::int16_t number, std::string_view bytes, Where where) {
  translated([&] {
    // Looked up afresh at each call, so reads, writes and seeks on the same file all move the one
    // position used here.
    corvelle::OpenFile* f = corvelle::open_slot(m.rt.files, number);
    corvelle::write_record(m.rt, number, f ? f->next_record : 1, bytes, where);
  });
}

std::int64_t file_length(Module& m, std::int16_t number, Where where) {
  return translated([&] { return corvelle::file_length(m.rt, number, where); });
}

std::int64_t file_position(Module& m, std::int16_t number, Where where) {
  return translated([&] { return corvelle::file_position(m.rt, number, where); });
}

void seek_file(Module& m, std::int16_t number, std::int64_t position, Where where) {
  translated([&] { corvelle::seek_file(m.rt, number, position, where); });
}

}  // namespace corvelle::api
