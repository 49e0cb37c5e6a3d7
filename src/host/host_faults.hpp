#pragma once
// Faults injected at the host-call table, for tests: while a FaultShim
// lives, every entry of the table goes through it, so the real file,
// terminal and process code meets a failing disk, a short write or a
// refused lock exactly where the host would give it. Calls it has no fault
// for reach the host unchanged.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host_calls.hpp"

namespace corvelle::host {

struct Fault {
  Call call;
  int nth = 1;    // the nth matching call from now fails (1: the next)
  int error = 0;  // the errno it fails with
  // read, pread and write: move at most this many bytes instead of failing
  // (a short transfer; error is then ignored).
  std::optional<std::size_t> at_most;
  bool every = false;  // every matching call from the nth on
  // Only calls on a path containing this (the path of the call, or of the
  // file the descriptor was opened on through the shim); empty: any.
  std::string on_path;
};

class FaultShim {
 public:
  // Puts itself over the table as it is. Several may live at once: each
  // counts every call and fires its own faults.
  FaultShim();
  // The last one gone leaves the table as the first one found it.
  ~FaultShim();
  FaultShim(const FaultShim&) = delete;
  FaultShim& operator=(const FaultShim&) = delete;

  void add(Fault fault);
  // The nth call of this kind from now fails with errno `error`.
  void fail(Call call, int error, int nth = 1, std::string on_path = {});
  // The nth read, pread or write from now moves at most `bytes`.
  void short_transfer(Call call, std::size_t bytes, int nth = 1, std::string on_path = {});

  // Calls of this kind made since the shim went in, failed ones included.
  int calls(Call call) const { return counts_[static_cast<std::size_t>(call)]; }
  // Faults that have fired.
  int fired() const { return fired_; }
  // Faults still waiting for their call.
  std::size_t pending() const;

  // Shown every call, in order, with the path it works on (nullptr when
  // none is known), before any fault fires: a test can record a whole run.
  std::function<void(Call, const char* path)> watch;

  // Used by the installed entries.
  const Fault* due(Call call, const char* path);
  const char* path_of(int fd) const;
  void opened(int fd, const char* path);
  void closed(int fd);

 private:
  struct Armed {
    Fault fault;
    int countdown;
    bool done = false;
  };
  std::vector<Armed> faults_;
  std::vector<std::string> paths_;  // by descriptor, those opened through the shim
  int counts_[kCallKinds] = {};
  int fired_ = 0;
};

}  // namespace corvelle::host
