#pragma once
// The hand-off's process services on a POSIX host: the next module's program
// in an anonymous memory file, started with fexecve in this process's place.
#include "dos/process.hpp"

namespace corvelle {

class PosixProcess : public ProcessHost {
 public:
  // This process was started by a hand-off (the shared state's variable is
  // there and not yet taken).
  static bool entered_by_handoff();

  Opened create_image(std::string_view module_name) override;
  DosCode write_image(int image, const std::uint8_t* data, std::size_t n) override;
  void discard_image(int image) override;
  DosCode replace(int image, std::string_view module_name, std::string_view shared_state) override;
  std::optional<std::string> take_shared_state(std::string& error) override;
};

}  // namespace corvelle
