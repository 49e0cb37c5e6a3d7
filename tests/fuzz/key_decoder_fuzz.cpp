// The key decoder on any bytes. Invariants: the keys do not depend on how
// the bytes are split into reads; once the deadline has passed nothing is
// left pending; an ESC key needs an ESC byte of its own; and whole known
// sequences, however split, give exactly their keys, never an ESC.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "term/key_decoder.hpp"

using corvelle::Key;
using corvelle::KeyDecoder;
namespace scan = corvelle::scan;

namespace {

constexpr int kDeadline = 50;

// Feeds the bytes in reads whose lengths come from `cuts` (cycled), all at
// the same moment; then lets the deadline pass.
std::vector<Key> decode(std::string_view bytes, std::string_view cuts, std::string* pending = nullptr) {
  KeyDecoder d(kDeadline);
  std::vector<Key> out;
  std::size_t at = 0, k = 0;
  while (at < bytes.size()) {
    std::size_t n =
        cuts.empty() ? bytes.size() : 1 + static_cast<unsigned char>(cuts[k++ % cuts.size()]) % 16;
    if (n > bytes.size() - at) n = bytes.size() - at;
    d.feed(bytes.substr(at, n), 0, out);
    at += n;
  }
  if (pending) *pending = d.pending();
  d.expire(kDeadline, out);
  FUZZ_CHECK(d.pending().empty());
  FUZZ_CHECK(d.ms_until_deadline(kDeadline) == -1);
  return out;
}

struct Known {
  std::string_view bytes;
  Key key;
};
const Known kKnown[] = {
    {"\x1b[A", {0, scan::Up}},
    {"\x1bOB", {0, scan::Down}},
    {"\x1b[1;5C", {0, scan::Right}},
    {"\x1b[D", {0, scan::Left}},
    {"\x1b[15~", {0, scan::F5}},
    {"\x1bOP", {0, scan::F1}},
    {"\x1b[[E", {0, scan::F5}},
    {"\x1b[3~", {0, scan::Del}},
    {"\x1b[Z", {0, scan::BackTab}},
    {"\x1b[24;5~", {0, scan::F12}},
    {"a", {'a', 0}},
    {"\r", {13, 0}},
    {"\x7f", {8, 0}},
    {"\xc3\xa9", {0x82, 0}},
    {"\xe2\x96\x88", {0xDB, 0}},
    {"\x03", {3, 0}},
};
constexpr std::size_t kKnownCount = sizeof kKnown / sizeof kKnown[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view cuts = all.substr(0, size < 8 ? size : 8);

  if (data[0] & 1) {
    // Any bytes at all.
    std::string_view bytes = all.substr(1);
    std::string pending_whole, pending_cut;
    std::vector<Key> whole = decode(bytes, {}, &pending_whole);
    FUZZ_CHECK(decode(bytes, cuts, &pending_cut) == whole);
    FUZZ_CHECK(pending_cut == pending_whole);
    FUZZ_CHECK(decode(bytes, std::string_view("\0", 1)) == whole);  // a byte at a time
    std::size_t esc_bytes = 0, esc_keys = 0;
    for (char c : bytes) esc_bytes += c == '\x1b';
    for (const Key& k : whole) esc_keys += k == Key{27, 0};
    FUZZ_CHECK(esc_keys <= esc_bytes);
    FUZZ_CHECK(whole.size() <= bytes.size());
  } else {
    // Known keys one after another, each byte choosing the next.
    std::string bytes;
    std::vector<Key> expected;
    for (std::size_t i = 1; i < size; ++i) {
      const Known& k = kKnown[data[i] % kKnownCount];
      bytes += k.bytes;
      expected.push_back(k.key);
    }
    FUZZ_CHECK(decode(bytes, {}) == expected);
    FUZZ_CHECK(decode(bytes, cuts) == expected);
  }
  return 0;
}
