#pragma once
// DOS's file and find services on the host: the narrow interface that the
// runtime's file table and the directory search routine call. Names are DOS
// names: code page 437 bytes, "\" or "/" between components, case-blind.
// Every call answers a DOS code (dos_codes.hpp), 0 for success.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvelle {

struct FileHost {
  virtual ~FileHost() = default;

  // Create (3Ch): a new empty file with normal attributes, or an existing
  // one cut to length 0; opened for reading and writing.
  virtual int create(std::string_view name, int& handle) = 0;

  // Open (3Dh): access byte = sharing code * 16 + access (0 read, 1 write,
  // 2 read and write). Sharing code 1 takes an exclusive lock.
  virtual int open(std::string_view name, std::uint8_t access, int& handle) = 0;

  virtual int close(int handle) = 0;

  // Write (40h): written may come back below n (disk full): code 0 then.
  virtual int write(int handle, const std::uint8_t* data, std::size_t n, std::size_t& written) = 0;

  // Read (3Fh): got below n at the end of the file.
  virtual int read(int handle, std::uint8_t* data, std::size_t n, std::size_t& got) = 0;

  // Move the file pointer (42h) to the end; position gets the new offset.
  virtual int seek_end(int handle, std::uint64_t& position) = 0;

  // Delete (41h).
  virtual int remove(std::string_view name) = 0;

  // A file that is to take the place of `name` whole, opened for writing:
  // created empty under a unique temporary name in the directory that
  // `name` resolves to. The name is resolved once, here (exact name first,
  // then case-blind). Closing the handle abandons it and removes the
  // temporary file; only commit_replacement puts it in the name's place.
  virtual int create_replacement(std::string_view name, int& handle) = 0;

  // Flushes the replacement's data to the disk, closes it and renames it
  // over the name, so that the name holds the old file or the new one,
  // complete, at every moment. The handle is closed whatever the outcome;
  // on failure the temporary file is removed and the old file untouched
  // (disk_full when the disk cannot hold the data).
  virtual int commit_replacement(int handle) = 0;

  // Get the version (30h): the major number.
  virtual int version_major() = 0;

  // Set the disk transfer area (1Ah): 43 bytes in the caller's storage that
  // carry the search state and receive each found entry.
  virtual void set_transfer_area(std::uint8_t* area) = 0;

  // Find first (4Eh) with a NUL-terminated pattern, and find next (4Fh):
  // each found entry is left in the transfer area in the DOS find layout
  // (attribute at 21, time 22, date 24, size 26, 8.3 name with NUL at 30).
  virtual int find_first(const char* pattern, std::uint8_t attributes) = 0;
  virtual int find_next() = 0;

  // A search for callers that read only the found names: the host may leave
  // the time, the size and the read-only bit at zero and so spare a status
  // call per entry. Its find_next goes on in the same way.
  virtual int find_names_first(const char* pattern, std::uint8_t attributes) {
    return find_first(pattern, attributes);
  }
};

constexpr std::size_t kTransferAreaSize = 43;
constexpr std::size_t kFoundNameOffset = 30;
constexpr std::size_t kMaxDosName = 255;

}  // namespace corvelle
