#pragma once
// DOS's file and find services in memory, for tests: directories and files
// with the host's case-blind names and read-only files, the sharing lock,
// and faults injected on demand.
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosfs/dos_names.hpp"
#include "platform/dosfs/files.hpp"

namespace corvelle {

class MemoryFiles : public FileHost {
 public:
  MemoryFiles();

  // Setting up. Paths are host names: UTF-8, "/" between components, from
  // the root, which is also the current directory. Missing directories on
  // the way are made.
  void add_dir(std::string_view path);
  void add_file(std::string_view path, std::string_view bytes = {}, bool read_only = false);
  // Another process holds the file's sharing lock.
  void lock_elsewhere(std::string_view path);

  // The nth call of this kind from now fails with a DOS code instead of
  // running. A write failing with dos::disk_full stores `stored` bytes and
  // answers 0: a short write. A failed close still releases its handle.
  // commit fails a replacement's commit: its temporary file goes, the old
  // file stays.
  enum class Call { create, open, write, close, remove, find, commit };
  void fail(Call call, int code, int nth = 1, std::size_t stored = 0);

  // Looking at the result (host paths, exact case).
  bool exists(std::string_view path) const;
  std::string contents(std::string_view path) const;   // empty when missing
  int open_handles() const { return static_cast<int>(handles_.size()); }
  // The size asked for by every write call, in order.
  const std::vector<std::size_t>& write_sizes() const { return write_sizes_; }
  // The access byte of the last open.
  std::uint8_t last_access() const { return last_access_; }

  int version = 5;   // what version_major() answers

  int create(std::string_view name, int& handle) override;
  int open(std::string_view name, std::uint8_t access, int& handle) override;
  int close(int handle) override;
  int write(int handle, const std::uint8_t* data, std::size_t n, std::size_t& written) override;
  int read(int handle, std::uint8_t* data, std::size_t n, std::size_t& got) override;
  int seek_end(int handle, std::uint64_t& position) override;
  int remove(std::string_view name) override;
  int create_replacement(std::string_view name, int& handle) override;
  int commit_replacement(int handle) override;
  int version_major() override { return version; }
  // Replacements' temporary files that still exist.
  int temporary_files() const { return static_cast<int>(replacements_.size()); }

  void set_transfer_area(std::uint8_t* area) override { area_ = area; }
  int find_first(const char* pattern, std::uint8_t attributes) override;
  int find_next() override;

 private:
  struct Node {
    bool dir = false;
    std::string bytes;
    bool read_only = false;
    bool locked_elsewhere = false;
    int exclusive_locks = 0;   // our handles holding the lock with write access
    int shared_locks = 0;      // and those holding it without
    std::time_t modified = 1'700'000'000;
    std::map<std::string, std::shared_ptr<Node>> children;   // byte order
  };
  using NodePtr = std::shared_ptr<Node>;

  struct Handle {
    NodePtr node;
    std::size_t pos = 0;
    bool readable = true, writable = true;
    bool exclusive = false, shared = false;
  };

  struct Lookup {
    int code = 0;          // 0 found; 2 only the last component missing; else a DOS code
    NodePtr parent;        // set for 0 and 2 when there was a last component
    std::string name;      // the found name, or the last component as written
    NodePtr node;
  };

  struct Replacement {
    NodePtr parent;
    std::string temporary;   // its name in parent while it lasts
    std::string target;
  };

  struct Search {
    NodePtr dir;
    std::uint8_t* area = nullptr;
    FindPattern pattern;
    std::uint8_t attributes = 0;
    bool started = false;
    std::string after;     // the last name looked at
  };

  struct Fault {
    Call call;
    int code;
    int countdown;
    std::size_t stored;
  };

  Lookup lookup(const HostName& name) const;
  NodePtr node_at(std::string_view path) const;
  NodePtr make_path(std::string_view path);
  const Fault* due_fault(Call call);
  int add_handle(Handle h, int& handle);
  int deliver_next(std::uint64_t id);

  NodePtr root_;
  std::map<int, Handle> handles_;
  std::map<int, Replacement> replacements_;   // by handle
  int next_temporary_ = 1;
  int next_handle_ = 5;
  std::vector<Fault> faults_;
  Fault fired_{};
  std::vector<std::size_t> write_sizes_;
  std::uint8_t last_access_ = 0;
  std::uint8_t* area_ = nullptr;
  std::map<std::uint64_t, Search> searches_;
  std::uint64_t next_id_ = 1;
};

}  // namespace corvelle
