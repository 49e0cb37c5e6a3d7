#pragma once
// The runtime's state for one run: console, errors, channels, file table, and
// the host services underneath.
#include "console/console.hpp"
#include "console/error_state.hpp"
#include "console/file_table.hpp"
#include "dos/files.hpp"
#include "dos/process.hpp"
#include "term/tty.hpp"

namespace corvelle {

struct Host {
  TtyIo& tty;
  FileHost& files;
  ProcessHost* process = nullptr;
  int esc_deadline_ms = 50;
};

// One run's owners side by side: the console (its base, so that a step that
// only draws or reads keys is handed the console alone), the error state
// and the file table, and the host services underneath.
struct Runtime : Console {
  explicit Runtime(Host h) : Console(h.tty, h.esc_deadline_ms), host(h), files(h.files, *this, err) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Host host;
  ErrorState err;
  FileTable files;
};

// A fresh start: whole-screen text area, attribute 07, cursor hidden at 1,1,
// the screen cleared.
void start_fresh(Runtime& rt);

}  // namespace corvelle
