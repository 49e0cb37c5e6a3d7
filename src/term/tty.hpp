#pragma once
// The terminal at byte level: the narrow interface under the renderer and the
// keyboard. The POSIX implementation talks to the real terminal; the memory
// twin records output and plays scripted input on a scripted clock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvelle {

struct TermSize {
  int rows = 25;
  int cols = 80;
};

enum class Wake { Input, Timeout, Signal, Closed };

struct TtyIo {
  virtual ~TtyIo() = default;

  // Writes every byte (retrying short writes and EINTR).
  virtual void write(std::string_view bytes) = 0;

  // Takes what the terminal has already delivered, without blocking; 0 when
  // nothing is there. After end of file or EIO, closed() is true.
  virtual std::size_t read(std::uint8_t* buf, std::size_t cap) = 0;

  // Blocks without using CPU until input is ready, a signal arrives or
  // timeout_ms passes (-1: no timeout).
  virtual Wake wait(int timeout_ms) = 0;

  virtual bool closed() = 0;
  virtual TermSize size() = 0;
  virtual std::int64_t now_ms() = 0;

  // True once after each change of the terminal's size (or a return from
  // being stopped): the renderer must repaint everything.
  virtual bool take_resize() = 0;

  // The operating system's interrupt report (SIGINT) has come.
  virtual bool interrupt_requested() = 0;

  // A signal that asks the run to end (SIGTERM, SIGHUP), or 0.
  virtual int termination_signal() = 0;

  // The terminal's modes from before the run, as opaque bytes for the
  // shared state of a hand-off (the next module restores them at its end).
  virtual std::string original_modes() { return {}; }

  // Around the start of the next module in this process's place: the
  // signals that concern the terminal are held (blocked, and those already
  // caught raised again) so that they wait for the next module's handlers,
  // and the dispositions found at the start are put back for it to inherit.
  virtual void hold_signals_for_replacement() {}
  // The replacement failed: the held signals are let through again.
  virtual void release_held_signals() {}
};

}  // namespace corvelle
