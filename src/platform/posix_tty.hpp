#pragma once
// The real terminal: standard input and output in raw mode, with the signals
// that concern it. Only one may exist at a time (the signal handlers are
// process-wide).
#include <string>

#include "term/tty.hpp"

namespace corvelle {

class PosixTty : public TtyIo {
 public:
  // Both standard input and standard output are terminals.
  static bool stdio_is_terminal();
  // Standard input or output is a terminal that has hung up.
  static bool stdio_hung_up();

  // How long a lone ESC waits for the rest of a sequence: longer when the
  // terminal is remote (SSH_CONNECTION set).
  static int esc_deadline_ms();

  // For a hand-off whose saved modes cannot be trusted: ordinary cooked
  // modes on standard input.
  static void set_sane_cooked_modes();

  // How the module began: started afresh, or entered by a hand-off whose
  // module held the terminal's signals blocked for this one.
  enum class Entry { fresh, handoff };

  // Saves the terminal's modes (or, entered by a hand-off, takes
  // original_modes as the modes to restore at the end), enters raw mode and
  // installs the signal handlers; entered by a hand-off, the held signals
  // are then let through.
  explicit PosixTty(std::string original_modes = {}, Entry entry = Entry::fresh);
  // The same on other descriptors (tests use a pseudo-terminal).
  PosixTty(int in_fd, int out_fd, std::string original_modes = {}, Entry entry = Entry::fresh);
  ~PosixTty() override;
  PosixTty(const PosixTty&) = delete;
  PosixTty& operator=(const PosixTty&) = delete;

  void write(std::string_view bytes) override;
  std::size_t read(std::uint8_t* buf, std::size_t cap) override;
  Wake wait(int timeout_ms) override;
  bool closed() override;
  TermSize size() override;
  std::int64_t now_ms() override;
  bool take_resize() override;
  bool interrupt_requested() override;
  int termination_signal() override;
  std::string original_modes() override;

  void hold_signals_for_replacement() override;
  void release_held_signals() override;

  // The saved modes back (idempotent); the handlers stay until destruction.
  void restore();

 private:
  int in_fd_;
  int out_fd_;
  int out_nb_ = -1;  // the output's own non-blocking description, or -1
  bool in_closed_ = false;
  bool out_closed_ = false;
  bool woken_ = false;        // a signal's wake taken while waiting to write
  bool input_ready_ = false;  // the last wait found input, not read since
  std::string typed_before_;  // waiting when raw mode was set, as typed then

  // What the terminal has delivered already, without blocking.
  std::size_t read_now(std::uint8_t* buf, std::size_t cap);

  // Until the output takes more; false when a termination request comes first.
  bool wait_writable(int fd);
};

}  // namespace corvelle
