#include "console/file_table.hpp"

#include <algorithm>
#include <cctype>
#include <new>

#include "console/dos_errors.hpp"
#include "console/error_numbers.hpp"
#include "console/screen.hpp"
#include "dos/dos_codes.hpp"

namespace corvelle {

namespace {

std::optional<OpenFile>* slot_of(FileTable& files, std::int16_t number) {
  for (auto& s : files.slots)
    if (s && s->number == number) return &s;
  return nullptr;
}

std::optional<OpenFile>* free_slot(FileTable& files) {
  for (auto& s : files.slots)
    if (!s) return &s;
  return nullptr;
}

bool writes(char mode) { return mode == 'O' || mode == 'A'; }
bool reads(char mode) { return mode == 'I'; }

}  // namespace

OpenFile* open_slot(FileTable& files, std::int16_t number) {
  auto* s = slot_of(files, number);
  return s ? &**s : nullptr;
}

ErrorNumber write_buffer(FileTable& files, OpenFile& f) {
  if (f.buffer.empty()) return err::none;
  flush_screen(files.console);
  Moved written = files.host.write(f.handle, f.buffer.data(), f.buffer.size());
  std::size_t asked = f.buffer.size();
  f.buffer.clear();
  if (written.code != dos::ok) return error_for(DosStep::file, written.code);
  // A write that stored fewer bytes found the disk full.
  if (written.bytes < asked) return err::disk_full;
  return err::none;
}

namespace {

// Releases the slot first, so the number is free even when the last write
// or the close fails. A replacement is put in place only when `commit`
// and its buffer is written. none, or the error.
ErrorNumber close_slot(FileTable& files, std::optional<OpenFile>& slot, bool commit) {
  OpenFile f = std::move(*slot);
  slot.reset();
  ErrorNumber error = err::none;
  try {
    error = writes(f.mode) ? write_buffer(files, f) : err::none;
  } catch (const std::bad_alloc&) {
    // Out of memory while showing the screen first: the file is closed all
    // the same (a replacement abandoned), its buffer lost with the run.
    files.host.close(f.handle);
    throw;
  }
  if (f.replaces && commit && error == err::none) {
    DosCode code;
    try {
      code = files.host.commit_replacement(f.handle);
    } catch (const std::bad_alloc&) {
      files.host.close(f.handle);  // abandoned, if the host still holds it
      throw;
    }
    return error_for(DosStep::file_write, code);
  }
  // A close that fails may have lost written data.
  ErrorNumber closing = error_for(DosStep::file, files.host.close(f.handle));
  return error != err::none ? error : closing;
}

// The checks every open makes before the host is asked, in their order.
std::optional<OpenFile>& slot_for_open(FileTable& files, std::int16_t number, Where where) {
  std::optional<OpenFile>* slot = free_slot(files);
  if (!slot) raise_error(files.err, err::too_many_files, where);
  if (slot_of(files, number)) raise_error(files.err, err::file_already_open, where);
  return *slot;
}

// The open's access byte for a sharing code: the code is passed on only to
// a host that knows sharing, and one it does not know is refused like any
// other open.
std::uint8_t open_access(FileTable& files, std::int16_t sharing, Where where) {
  bool shares = files.host.version_major() >= 3;
  if (shares && (sharing < 0 || sharing > 4)) raise_error(files.err, err::file_refused, where);
  return static_cast<std::uint8_t>(shares ? sharing * 16 + 2 : 2);
}

}  // namespace

void open_file(FileTable& files, std::string_view name, std::string_view mode, std::int16_t number,
               std::int16_t record_length, std::int16_t sharing, Where where) {
  std::optional<OpenFile>* slot = &slot_for_open(files, number, where);
  char m = mode.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(mode[0]))) : 0;
  if (m != 'R' && m != 'I' && m != 'O' && m != 'A') raise_error(files.err, err::bad_file_mode, where);

  flush_screen(files.console);
  FileHost& host = files.host;
  Opened opened;
  if (m == 'O') {
    opened = host.create(name);
  } else {
    opened = host.open(name, open_access(files, sharing, where));
    if (m == 'I' && opened.code != dos::ok)
      raise_error(files.err, error_for(DosStep::file_for_input, opened.code), where);
    if (opened.code == dos::file_not_found) opened = host.create(name);
  }
  if (opened.code != dos::ok) raise_error(files.err, error_for(DosStep::file, opened.code), where);

  if (m == 'A') {
    if (Position end = host.seek_end(opened.handle); end.code != dos::ok) {
      host.close(opened.handle);
      raise_error(files.err, error_for(DosStep::file, end.code), where);
    }
  }
  OpenFile f;
  f.number = number;
  f.mode = m;
  f.handle = opened.handle;
  f.record_length = static_cast<std::uint16_t>(record_length);
  *slot = std::move(f);
}

void open_and_close_for_input(FileTable& files, std::string_view name, std::int16_t number,
                              std::int16_t sharing, Where where) {
  slot_for_open(files, number, where);
  flush_screen(files.console);
  OpenedAndClosed done = files.host.open_and_close(name, open_access(files, sharing, where));
  if (done.opened != dos::ok) raise_error(files.err, error_for(DosStep::file_for_input, done.opened), where);
  if (done.closed != dos::ok) raise_error(files.err, error_for(DosStep::file, done.closed), where);
}

void open_replacement(FileTable& files, std::string_view name, std::int16_t number,
                      std::int16_t record_length, Where where) {
  std::optional<OpenFile>& slot = slot_for_open(files, number, where);
  flush_screen(files.console);
  Opened opened = files.host.create_replacement(name);
  if (opened.code != dos::ok) raise_error(files.err, error_for(DosStep::file, opened.code), where);
  OpenFile f;
  f.number = number;
  f.mode = 'O';
  f.handle = opened.handle;
  f.record_length = static_cast<std::uint16_t>(record_length);
  f.replaces = true;
  slot = std::move(f);
}

void close_file(FileTable& files, std::int16_t number, Where where) {
  ErrorNumber error = err::none;
  if (number == 0) {
    // Every file is closed even when one fails; the first failure is raised.
    for (auto& s : files.slots) {
      if (!s) continue;
      ErrorNumber e = close_slot(files, s, false);
      if (error == err::none) error = e;
    }
  } else if (auto* s = slot_of(files, number)) {
    error = close_slot(files, *s, true);
  }
  if (error != err::none) raise_error(files.err, error, where);
}

void delete_file(FileTable& files, std::string_view name, Where where) {
  flush_screen(files.console);
  if (DosCode code = files.host.remove(name); code != dos::ok)
    raise_error(files.err, error_for(DosStep::file, code), where);
}

namespace {

// -1 is the screen or the keyboard; any other number must be open in a mode
// the channel can use.
void select_channel(FileTable& files, std::int16_t& channel, std::int16_t number, bool (*fits)(char),
                    Where where) {
  if (number != -1) {
    auto* s = slot_of(files, number);
    if (!s) raise_error(files.err, err::file_not_open, where);
    if (!fits((*s)->mode)) raise_error(files.err, err::bad_file_mode, where);
  }
  channel = number;
}

}  // namespace

void select_output(FileTable& files, std::int16_t number, Where where) {
  select_channel(files, files.channels.output, number, writes, where);
}

void select_input(FileTable& files, std::int16_t number, Where where) {
  select_channel(files, files.channels.input, number, reads, where);
}

void write_to_file(FileTable& files, std::string_view bytes, Where where) {
  if (files.channels.output == -1) return;
  // The selected file may have been closed since, or its number reused.
  auto* s = slot_of(files, files.channels.output);
  if (!s) raise_error(files.err, err::file_not_open, where);
  if (!writes((*s)->mode)) raise_error(files.err, err::bad_file_mode, where);
  OpenFile& f = **s;
  const std::size_t length = std::max<std::size_t>(f.record_length, 1);
  while (!bytes.empty()) {
    // A full buffer goes to the host only when a further byte arrives.
    if (f.buffer.size() >= length) {
      if (ErrorNumber e = write_buffer(files, f); e != err::none) raise_error(files.err, e, where);
    }
    std::size_t n = std::min(bytes.size(), length - f.buffer.size());
    f.buffer.insert(f.buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes.remove_prefix(n);
  }
}

int open_file_count(const FileTable& files) {
  return static_cast<int>(
      std::count_if(files.slots.begin(), files.slots.end(), [](const auto& s) { return s.has_value(); }));
}

}  // namespace corvelle
