/*
 * Keeps images as strings in a map by handle: create_image adds an empty one, write_image appends
 * to it, and replace copies the bytes out as a record instead of starting anything.
 */
#include "platform/memory_process.hpp"

#include "dos/dos_codes.hpp"

namespace corvelle {

Opened MemoryProcess::create_image(std::string_view module_name) {
  if (fail_create != dos::ok) return {fail_create};
  image_name = std::string(module_name);
  int image = next_image_++;
  // Indexing alone inserts an empty string, so an image never written to is still found.
  images[image];
  return {dos::ok, image};
}

DosCode MemoryProcess::write_image(int image, const std::uint8_t* data, std::size_t n) {
  if (fail_write != dos::ok) return fail_write;
  auto it = images.find(image);
  if (it == images.end()) return dos::invalid_handle;
  it->second.append(reinterpret_cast<const char*>(data), n);
  return dos::ok;
}

void MemoryProcess::discard_image(int image) {
  if (images.erase(image) > 0) ++discarded;
}

DosCode MemoryProcess::replace(int image, std::string_view module_name, std::string_view shared_state) {
  if (fail_replace != dos::ok) return fail_replace;
  auto it = images.find(image);
  if (it == images.end()) return dos::invalid_handle;
  // Copied, so the image stays in the map until discard_image.
  std::string image_bytes = it->second;
  std::string name(module_name);
  std::string state(shared_state);
  // Nothing that can fail comes after the start.
  started_image = std::move(image_bytes);
  started_name = std::move(name);
  sent_state = std::move(state);
  replaced = true;
  return dos::ok;
}

std::optional<std::string> MemoryProcess::take_shared_state(std::string& error) {
  error = receive_error;
  receive_error.clear();
  auto state = std::move(received_state);
  // A moved-from optional still has a value; without the reset a second call would return one.
  received_state.reset();
  return state;
}

}  // namespace corvelle
