#pragma once
// DOS's process services on the host, as far as the hand-off needs them: an
// anonymous file that receives the next module's program, its start in this
// process's place with the shared state, and the shared state a process was
// started with.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/files.hpp"

namespace corvelle {

// The most a shared state can hold: a few kilobytes is usual, so anything far
// larger is not one, whether it is read at a start or parsed.
constexpr std::size_t kMaxSharedStateSize = 1u << 20;

struct ProcessHost {
  virtual ~ProcessHost() = default;

  // An anonymous, close-on-exec file for the program of the module of that name.
  virtual Opened create_image(std::string_view module_name) = 0;
  virtual DosCode write_image(int image, const std::uint8_t* data, std::size_t n) = 0;
  virtual void discard_image(int image) = 0;

  // Starts the image in this process's place, under the module's name; the
  // shared state travels in an inherited anonymous file named by
  // CORVELLE_SHARED_FD. Returns only on failure, with a DOS code.
  virtual DosCode replace(int image, std::string_view module_name, std::string_view shared_state) = 0;

  // The shared state this process was started with: nullopt when it was not
  // entered by a hand-off. The variable is removed from the environment.
  // A descriptor that cannot be read sets error and returns nullopt.
  virtual std::optional<std::string> take_shared_state(std::string& error) = 0;
};

}  // namespace corvelle
