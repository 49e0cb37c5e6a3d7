#pragma once
// DOS's file and find services on the host: the narrow interface that the
// runtime's file table and the directory search routine call. Names are DOS
// names: code page 437 bytes, "\" or "/" between components, case-blind.
// Every call answers a DOS code (dos_codes.hpp), dos::ok for success, and
// what it produced beside it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos/dos_codes.hpp"

namespace corvelle {

// An open, a create or a new replacement: the handle when code is ok.
struct Opened {
  DosCode code = DosCode::ok;
  int handle = -1;
};

// A read or a write: the bytes moved, also when code is not ok.
struct Moved {
  DosCode code = DosCode::ok;
  std::size_t bytes = 0;
};

// An open and its close, each with its own code (the close's is ok when the
// open failed).
struct OpenedAndClosed {
  DosCode opened = DosCode::ok;
  DosCode closed = DosCode::ok;
};

// A move of the file pointer: the new offset.
struct Position {
  DosCode code = DosCode::ok;
  std::uint64_t offset = 0;
};

struct FileHost {
  virtual ~FileHost() = default;

  // Create (3Ch): a new empty file with normal attributes, or an existing
  // one cut to length 0; opened for reading and writing.
  virtual Opened create(std::string_view name) = 0;

  // Open (3Dh): access byte = sharing code * 16 + access (0 read, 1 write,
  // 2 read and write). Sharing code 1 takes an exclusive lock.
  virtual Opened open(std::string_view name, std::uint8_t access) = 0;

  virtual DosCode close(int handle) = 0;

  // An open with its close straight after, for a caller that only asks
  // whether the file opens: the same refusals in the same order, but a host
  // may test the sharing code's lock instead of taking it, since nothing is
  // done with the file while it would hold it.
  virtual OpenedAndClosed open_and_close(std::string_view name, std::uint8_t access) {
    Opened o = open(name, access);
    if (o.code != DosCode::ok) return {o.code, DosCode::ok};
    return {DosCode::ok, close(o.handle)};
  }

  // Write (40h): the bytes written may come back below n (disk full):
  // code ok then.
  virtual Moved write(int handle, const std::uint8_t* data, std::size_t n) = 0;

  // Read (3Fh): fewer than n bytes at the end of the file.
  virtual Moved read(int handle, std::uint8_t* data, std::size_t n) = 0;

  // Move the file pointer (42h) to the end.
  virtual Position seek_end(int handle) = 0;
  // Move it to an offset from the start; past the end is allowed (a write
  // there lengthens the file).
  virtual Position seek_to(int handle, std::uint64_t offset) = 0;
  // Where it is, and the file's length, neither moving it.
  virtual Position tell(int handle) = 0;
  virtual Position length(int handle) = 0;

  // Delete (41h).
  virtual DosCode remove(std::string_view name) = 0;

  // A file that is to take the place of `name` whole, opened for writing:
  // created empty under a unique temporary name in the directory that
  // `name` resolves to. The name is resolved once, here (exact name first,
  // then case-blind). Closing the handle abandons it and removes the
  // temporary file; only commit_replacement puts it in the name's place.
  virtual Opened create_replacement(std::string_view name) = 0;

  // Flushes the replacement's data to the disk, closes it and renames it
  // over the name, so that the name holds the old file or the new one,
  // complete, at every moment. The handle is closed whatever the outcome;
  // on failure the temporary file is removed and the old file untouched
  // (disk_full when the disk cannot hold the data).
  virtual DosCode commit_replacement(int handle) = 0;

  // Get the version (30h): the major number.
  virtual int version_major() = 0;

  // Set the disk transfer area (1Ah): 43 bytes in the caller's storage that
  // carry the search state and receive each found entry.
  virtual void set_transfer_area(std::uint8_t* area) = 0;

  // Find first (4Eh) with a NUL-terminated pattern, and find next (4Fh):
  // each found entry is left in the transfer area in the DOS find layout
  // (attribute at 21, time 22, date 24, size 26, 8.3 name with NUL at 30).
  virtual DosCode find_first(const char* pattern, std::uint8_t attributes) = 0;
  virtual DosCode find_next() = 0;

  // A search for callers that read only the found names: the host may leave
  // the time, the size and the read-only bit at zero and so spare a status
  // call per entry. Its find_next goes on in the same way.
  virtual DosCode find_names_first(const char* pattern, std::uint8_t attributes) {
    return find_first(pattern, attributes);
  }

  // Find next until nothing more is found, for a caller that keeps only the
  // last entry: the area is left as after the last find next that found
  // one, and the code is the one that ended the search. A host may spare the
  // work on the entries in between that nobody reads.
  struct FoundRest {
    DosCode code = DosCode::ok;
    bool found = false;  // at least one entry was found
  };
  virtual FoundRest find_rest() {
    FoundRest r;
    while ((r.code = find_next()) == DosCode::ok) r.found = true;
    return r;
  }
};

constexpr std::size_t kTransferAreaSize = 43;
constexpr std::size_t kFoundNameOffset = 30;
constexpr std::size_t kMaxDosName = 255;

}  // namespace corvelle
