#pragma once
// The real DOS file layer on a temporary directory, where its relative names
// start, with the host-call table's fault shim over it and a record of what
// the runtime asked the layer for.
#include <cstdint>
#include <string>
#include <vector>

#include "dos/files.hpp"
#include "platform/posix_files.hpp"
#include "host/host_faults.hpp"
#include "dos_calls.hpp"
#include "temp_tree.hpp"

namespace corvelle {

class TempFiles : public FileHost {
 public:
  TempFiles();
  ~TempFiles() override;

  // Setting up. Paths are host names below the directory: UTF-8, "/"
  // between components; missing directories on the way are made.
  void add_dir(const std::string& path);
  void add_file(const std::string& path, const std::string& bytes = {}, bool read_only = false);
  // Another open of the file holds its sharing lock.
  void lock_elsewhere(const std::string& path);

  // Faults at the host-call table.
  host::FaultShim faults;
  // The nth write to the disk from now stores `stored` bytes and the one
  // after it finds the disk full.
  void disk_full_after(std::size_t stored, int nth = 1);

  // Looking at the result (host paths, exact case).
  bool exists(const std::string& path) const { return tree_.exists(path); }
  std::string contents(const std::string& path) const { return tree_.get(path); }
  const std::string& root() const { return tree_.root; }
  int open_handles() const { return static_cast<int>(real_.open_handles()); }
  // Temporary files of replacements, open or left behind.
  int temporary_files() const;
  // The size asked for by every write call, in order.
  const std::vector<std::size_t>& write_sizes() const { return write_sizes_; }
  // The access byte of the last open.
  std::uint8_t last_access() const { return last_access_; }

  int version = 5;  // what version_major() answers

  Opened create(std::string_view name) override { return real_.create(name); }
  Opened open(std::string_view name, std::uint8_t access) override {
    last_access_ = access;
    return real_.open(name, access);
  }
  DosCode close(int handle) override { return real_.close(handle); }
  Moved write(int handle, const std::uint8_t* data, std::size_t n) override {
    write_sizes_.push_back(n);
    return real_.write(handle, data, n);
  }
  Moved read(int handle, std::uint8_t* data, std::size_t n) override { return real_.read(handle, data, n); }
  Position seek_end(int handle) override { return real_.seek_end(handle); }
  Position seek_to(int handle, std::uint64_t offset) override { return real_.seek_to(handle, offset); }
  Position tell(int handle) override { return real_.tell(handle); }
  Position length(int handle) override { return real_.length(handle); }
  DosCode remove(std::string_view name) override { return real_.remove(name); }
  Opened create_replacement(std::string_view name) override { return real_.create_replacement(name); }
  DosCode commit_replacement(int handle) override { return real_.commit_replacement(handle); }
  int version_major() override { return version; }
  void set_transfer_area(std::uint8_t* area) override { real_.set_transfer_area(area); }
  DosCode find_first(const char* pattern, std::uint8_t attributes) override {
    return real_.find_first(pattern, attributes);
  }
  DosCode find_names_first(const char* pattern, std::uint8_t attributes) override {
    return real_.find_names_first(pattern, attributes);
  }
  DosCode find_next() override { return real_.find_next(); }

 private:
  TempTree tree_;
  PosixFiles real_{tree_.root};
  std::vector<int> holders_;  // descriptors holding locks "elsewhere"
  std::vector<std::size_t> write_sizes_;
  std::uint8_t last_access_ = 0;
};

}  // namespace corvelle
