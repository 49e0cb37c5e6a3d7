#pragma once
// Files, by number, as the simulation's modules use them. Names are code page
// 437 bytes, matched without regard to case, with "\" or "/" between
// components; a data file's name is the data path followed by the file name.
//
// Every failure raises a numbered error (errors.hpp): 7 bad mode, 9 number
// already open, 10 all 20 slots used, 16 not found (mode I), 21 refused by
// the host, 12 disk full, 22 a number not open (or printing to a file no
// longer open), 62 input past the end, 63 a bad record number, 50 a record
// longer than the file's record length.
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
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
// The input channel: -1 the keyboard, or the number of a file open in mode I,
// which read_text_line and read_field (below) then read. The keyboard poll
// and the line editor (keyboard.hpp) read the keyboard whatever it is.
void select_input(Module& m, std::int16_t number, Where where = Where::current());
// A number that is not open is 22, a file in another mode 7.

int open_file_count(const Module& m);

// Sequential text, as the print operations write it. From the input channel:
//
// - read_text_line: the bytes up to the end of the line, which is CR LF or a
//   lone LF and is not part of the result (a lone CR is an ordinary byte, as
//   print_text wrote it); the last line may end at the end of the file
//   without either. An empty line is an empty string.
// - read_field: the bytes up to a comma or the end of the line, neither part
//   of the result ("9,3\r\n" gives "9" then "3"); no blank is trimmed.
//
// Either at the end of the file raises 62. From the keyboard (channel -1)
// read_text_line is the line editor and read_field takes the whole line
// the same way.
std::string read_text_line(Module& m, Where where = Where::current());
std::string read_field(Module& m, Where where = Where::current());
// True when a file open in mode I has no byte left to read: exact for files
// the print operations wrote, which end with no end-of-file mark. A file in
// mode R is at its end when its position is past its last record. 22 for a
// number that is not open, 7 for a file in mode O or A.
bool end_of_file(Module& m, std::int16_t number, Where where = Where::current());

// Fixed-length records of a file opened in mode R, of the record length
// given at the open, numbered from 1:
//
// - read_record gives record n as record-length bytes. A short last record
//   (the file's length is no multiple of the record length) is completed
//   with zero bytes, and so is a record at or past the end of the file,
//   which is no error: DOS gave back a buffer that nothing had filled.
// - write_record puts bytes at record n, completed with blanks (32) to the
//   record length; more bytes than the record length raise 50. A record past
//   the end lengthens the file, the records in between holding zero bytes.
//
// n below 1 (or above 2^31 - 1) raises 63; a file in another mode 7. Each
// moves the file's position to the record after n. The variants without n
// read or write the record at the position.
std::string read_record(Module& m, std::int16_t number, std::int64_t n, Where where = Where::current());
std::string read_record(Module& m, std::int16_t number, Where where = Where::current());
void write_record(Module& m, std::int16_t number, std::int64_t n, std::string_view bytes,
                  Where where = Where::current());
void write_record(Module& m, std::int16_t number, std::string_view bytes, Where where = Where::current());

// Length and position, for every mode. The length is in bytes, the buffered
// bytes not yet written included. The position is, for a file in mode R,
// the number of the next record (1 after the open); otherwise the offset of
// the next byte read or written, from 0 (the length after an open in mode
// A). Seek moves it: a record number from 1 (63 below), or a byte offset
// from 0 (63 when negative); a file in mode O or A writes its buffer first.
std::int64_t file_length(Module& m, std::int16_t number, Where where = Where::current());
std::int64_t file_position(Module& m, std::int16_t number, Where where = Where::current());
void seek_file(Module& m, std::int16_t number, std::int64_t position, Where where = Where::current());

// A directory search, such as the data path's probe makes: find_first with
// a pattern (the directory part as a name is, then "*" and "?" in 8.3 form)
// and attributes (0 plain files; add 0x10 for directories, 0x02 hidden
// ones, which are those beginning with "."), then find_next until it gives
// nothing. A host name that is not 8.3 comes in a shortened 8.3 form.
struct FoundFile {
  std::string name;             // 8.3, at most 12 characters
  std::uint8_t attributes = 0;  // 0x01 read-only, 0x02 hidden, 0x10 directory, 0x20 archive
  std::uint32_t size = 0;       // 0xFFFFFFFF for a larger file
  std::uint16_t time = 0;       // DOS packed time and date, local time
  std::uint16_t date = 0;
};
// Nothing when no (more) file matches, or the directory part does not exist;
// find_code says which: 0 found, 2 or 18 no (more) match, 3 no such path.
std::optional<FoundFile> find_first(Module& m, std::string_view pattern, std::uint8_t attributes = 0);
std::optional<FoundFile> find_next(Module& m);
int find_code(const Module& m);

}  // namespace corvelle::api
