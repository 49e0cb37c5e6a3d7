/*
 * Finds the client by walking the forwarded list from its right end, where the nearest proxy
 * wrote, and stopping at the first address not in the configured list.
 */
#include "auth/client_address.hpp"

#include <algorithm>

namespace classroom {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Compares the text exactly, so an address has to be spelled as it is in the list.
bool is_trusted(const std::string& address, const std::vector<std::string>& trusted) {
  return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
}

std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted) {
  // With P and Q listed, peer P and the header "A, B, Q" give B: Q is skipped and A is never
  // looked at.
  if (!is_trusted(peer, trusted)) return peer;
  while (!forwarded_for.empty()) {
    auto comma = forwarded_for.rfind(',');
    std::string_view last =
        trimmed(comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
    // Shortened before the empty check, so that a stray comma cannot stall the loop.
    forwarded_for = comma == std::string_view::npos ? std::string_view() : forwarded_for.substr(0, comma);
    if (last.empty()) continue;
    std::string address(last);
    if (!is_trusted(address, trusted)) return address;
  }
  return peer;
}

}  // namespace classroom
