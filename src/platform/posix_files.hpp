#pragma once
// DOS's file and find services on a POSIX file system: case-blind names,
// read-only files refused for writing, the sharing code as a lock.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/case_blind_lookup.hpp"
#include "dos/dos_names.hpp"
#include "dos/files.hpp"
#include "host/host_calls.hpp"

namespace corvelle {

class PosixFiles : public FileHost {
 public:
  // Relative names start at `current_directory` ("": the process's).
  explicit PosixFiles(std::string current_directory = {}) : current_(std::move(current_directory)) {}
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;
  ~PosixFiles() override;

  Opened create(std::string_view name) override;
  Opened open(std::string_view name, std::uint8_t access) override;
  OpenedAndClosed open_and_close(std::string_view name, std::uint8_t access) override;
  DosCode close(int handle) override;
  Moved write(int handle, const std::uint8_t* data, std::size_t n) override;
  Moved read(int handle, std::uint8_t* data, std::size_t n) override;
  Position seek_end(int handle) override;
  Position seek_to(int handle, std::uint64_t offset) override;
  Position tell(int handle) override;
  Position length(int handle) override;
  DosCode remove(std::string_view name) override;
  Opened create_replacement(std::string_view name) override;
  DosCode commit_replacement(int handle) override;
  int version_major() override { return 5; }

  void set_transfer_area(std::uint8_t* area) override { area_ = area; }
  DosCode find_first(const char* pattern, std::uint8_t attributes) override;
  DosCode find_names_first(const char* pattern, std::uint8_t attributes) override;
  DosCode find_next() override;
  FoundRest find_rest() override;

  std::size_t open_searches() const { return searches_.size(); }
  std::size_t open_handles() const { return handles_.size(); }

 private:
  struct Search {
    DIR* dir = nullptr;
    std::uint8_t* area = nullptr;
    FindPattern pattern;
    std::uint8_t attributes = 0;
    bool names_only = false;   // time, size and read-only bit not wanted
    bool matches_all = false;  // the pattern is *.*: no name needs looking at
  };

  DosCode start_search(const char* pattern, std::uint8_t attributes, bool names_only);
  using Searches = std::map<std::uint64_t, Search>;  // by id, oldest first
  Searches::iterator current_search();
  DosCode deliver_next(Searches::iterator at);
  void keep_handle(int fd);
  enum class SharingLock { take, test };
  // An open's descriptor, which nothing keeps yet.
  Opened open_descriptor(std::string_view name, std::uint8_t access, SharingLock lock);
  void end_search(std::uint64_t id);

  // A replacement's temporary file and the path it is to take.
  struct Replacement {
    std::string temporary;
    std::string target;
  };

  std::string current_;
  CaseBlindLookup names_;
  std::map<int, Replacement> replacements_;  // by handle
  std::uint8_t* area_ = nullptr;
  std::set<int> handles_;
  Searches searches_;
  std::uint64_t next_id_ = 1;
};

}  // namespace corvelle
