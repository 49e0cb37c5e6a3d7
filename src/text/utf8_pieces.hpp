#pragma once
// A stream of UTF-8 taken in pieces (reads from a terminal) passed on in
// whole characters: a character split between two pieces is held back until
// the rest of it comes. A terminal emulator handed half a character and then
// the rest may repeat the wrong glyph for a following REP.
#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf8.hpp"

namespace corvelle::utf8 {

// How many of `bytes` end on a character's boundary: all of them but a last
// character whose lead byte has come and not yet all of its continuation
// bytes.
constexpr std::size_t whole_prefix(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    auto b = static_cast<unsigned char>(bytes[n - back]);
    if (detail::continuation(b)) continue;
    return detail::announced_length(b) > back ? n - back : n;
  }
  return n;
}

class Pieces {
 public:
  // Calls sink with the whole characters of what has come, in order (none
  // when all of it is the start of one character).
  template <class Sink>
  void pass(std::string_view bytes, Sink&& sink) {
    if (held_ == 0) return pass_whole(bytes, sink);
    std::string joined(buffer_, held_);
    joined.append(bytes);
    held_ = 0;
    pass_whole(joined, sink);
  }

 private:
  template <class Sink>
  void pass_whole(std::string_view bytes, Sink& sink) {
    std::size_t whole = whole_prefix(bytes);
    if (whole > 0) sink(bytes.substr(0, whole));
    for (std::size_t i = whole; i < bytes.size(); ++i) buffer_[held_++] = bytes[i];
  }

  char buffer_[3] = {};
  std::size_t held_ = 0;
};

}  // namespace corvelle::utf8
