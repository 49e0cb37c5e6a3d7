// The shared state's reader. Invariants: it accepts exactly what the writer
// writes: a block it accepts is written again byte for byte from what it
// read, and a state the writer writes from any valid run reads back as that
// state. The first byte chooses between the two; the header of a block to
// read is filled in (length and checksum) so that the body is what varies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "handoff/crc32.hpp"
#include "datapath/data_location.hpp"
#include "handoff/shared_state.hpp"

using namespace corvelle;

namespace {

// Takes bytes from the input, zeros once it runs out.
struct Source {
  std::string_view in;
  std::uint8_t u8() {
    if (in.empty()) return 0;
    auto v = static_cast<std::uint8_t>(in[0]);
    in.remove_prefix(1);
    return v;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | u8();
    return v;
  }
  std::string bytes(std::size_t n) {
    n = n < in.size() ? n : in.size();
    std::string s(in.substr(0, n));
    in.remove_prefix(n);
    return s;
  }
};

void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

void reads_back_as_written(std::string_view body) {
  std::string block("CVSS\x01\x00\x00\x00", 8);
  block.append(8, '\0');
  block.append(body);
  put32(block, 8, static_cast<std::uint32_t>(block.size()));
  put32(block, 12, crc32(body));
  std::string reason;
  auto state = parse_shared_state(block, reason);
  if (!state) {
    FUZZ_CHECK(!reason.empty());
    return;
  }
  auto again = serialise_shared_state(*state);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == block);
}

void writes_what_it_reads(Source src) {
  SharedState s;
  s.data_path = src.bytes(src.u8() % (kMaxDataPath + 1));
  for (auto& cell : s.console.screen.cells) {
    cell.ch = src.u8();
    cell.attr = src.u8();
  }
  s.console.screen.row = 1 + src.u8() % kRows;
  s.console.screen.col = 1 + src.u8() % kCols;
  s.console.screen.cursor_shown = src.u8() & 1;
  s.console.attr = src.u8();
  s.console.border = src.u8() % 32;
  s.terminal_modes = src.bytes(src.u8() * 4u);
  s.random.state = src.u64();
  s.random.inc = src.u64();
  std::size_t keys = src.u8() * 16u;
  for (std::size_t i = 0; i < keys && !src.in.empty(); ++i) s.keys.push_back(Key{src.u8(), src.u8()});
  s.undecoded = src.bytes(src.in.size());

  auto block = serialise_shared_state(s);
  FUZZ_CHECK(block.has_value());
  FUZZ_CHECK(block->size() <= kMaxSharedStateSize);
  std::string reason;
  auto back = parse_shared_state(*block, reason);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->data_path == s.data_path);
  FUZZ_CHECK(back->console.screen == s.console.screen);
  FUZZ_CHECK(back->console.attr == s.console.attr && back->console.border == s.console.border);
  FUZZ_CHECK(back->terminal_modes == s.terminal_modes);
  FUZZ_CHECK(back->random == s.random);
  FUZZ_CHECK(back->keys == s.keys);
  std::string undecoded = s.undecoded.substr(0, kMaxSharedUndecoded);
  FUZZ_CHECK(back->undecoded == undecoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1)
    reads_back_as_written(rest);
  else
    writes_what_it_reads(Source{rest});
  // Any bytes at all, header included: refused or accepted, never a fault.
  std::string reason;
  (void)parse_shared_state(std::string_view(reinterpret_cast<const char*>(data), size), reason);
  return 0;
}
