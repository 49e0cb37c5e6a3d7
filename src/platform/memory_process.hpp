#pragma once
// The process services' in-memory twin: records the images and the shared
// state that a replacement would start, and can refuse each step with a
// chosen DOS code.
#include <map>
#include <string>

#include "dos/process.hpp"

namespace corvelle {

class MemoryProcess : public ProcessHost {
 public:
  Opened create_image(std::string_view module_name) override;
  DosCode write_image(int image, const std::uint8_t* data, std::size_t n) override;
  void discard_image(int image) override;
  // Records the start and answers 0: the run is over as far as the caller goes.
  DosCode replace(int image, std::string_view module_name, std::string_view shared_state) override;
  std::optional<std::string> take_shared_state(std::string& error) override;

  // Faults: a non-zero DOS code refuses that step.
  DosCode fail_create = dos::ok;
  DosCode fail_write = dos::ok;
  DosCode fail_replace = dos::ok;

  std::map<int, std::string> images;  // not yet discarded
  int discarded = 0;
  bool replaced = false;
  std::string image_name;     // the module name the last image was made for
  std::string started_image;  // the image's bytes at the replacement
  std::string started_name;   // the name it was started under
  std::string sent_state;     // the shared state it was given

  // What this process was started with; take_shared_state hands it out once.
  std::optional<std::string> received_state;
  std::string receive_error;

 private:
  int next_image_ = 100;
};

}  // namespace corvelle
