/*
 * Turns the shared state into one checksummed block of bytes and back. Writing reserves room for
 * the header, appends the body, then fills the header in once length and checksum are known.
 * Reading checks the header first, then walks the body with a Reader and gives a state only when
 * the whole body was read with nothing left over. Both directions spell out the same field order
 * by hand, so a change to one needs the same change in the other.
 */
#include "handoff/shared_state.hpp"

#include <algorithm>

#include "handoff/crc32.hpp"
#include "handoff/module_header.hpp"

namespace corvelle {

namespace {

constexpr char kMagic[4] = {'C', 'V', 'S', 'S'};

struct Writer {
  std::string out;
  void u8(std::uint8_t v) { out.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Cuts to limit without a signal, and limit must fit the 16-bit length word. Where a cut is not
  // acceptable, the caller checks the size beforehand.
  void bytes16(std::string_view s, std::size_t limit) {
    s = s.substr(0, limit);
    u16(static_cast<std::uint16_t>(s.size()));
    out.append(s);
  }
};

// Reads past the end give false and leave the reader failed.
struct Reader {
  std::string_view in;
  bool ok = true;

  // Nothing sets ok back to true, so after one short read the later ones give zeros or empty
  // strings, and a single test of ok can cover a group of fields.
  bool need(std::size_t n) {
    if (in.size() < n) ok = false;
    return ok;
  }
  std::uint8_t u8() {
    if (!need(1)) return 0;
    auto v = static_cast<std::uint8_t>(in[0]);
    in.remove_prefix(1);
    return v;
  }
  std::uint16_t u16() {
    // The low byte is read in its own statement because the operands of | have no fixed order of
    // evaluation.
    std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
    return v;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(u8()) << (8 * i);
    return v;
  }
  std::string bytes(std::size_t n) {
    if (!need(n)) return {};
    std::string s(in.substr(0, n));
    in.remove_prefix(n);
    return s;
  }
};

void put_header(std::string& out, std::uint32_t total, std::uint32_t crc) {
  Writer h;
  h.out.append(kMagic, 4);
  h.u16(kSharedStateVersion);
  h.u16(0);
  h.u32(total);
  h.u32(crc);
  // Overwrites the 16 placeholder bytes with exactly 16 (4 + 2 + 2 + 4 + 4), so the body does not
  // move.
  out.replace(0, kSharedHeaderSize, h.out);
}

// The body after the header; the reason is set on the first fault.
std::optional<SharedState> parse_body(Reader& r, std::string& reason) {
  auto fail = [&](const char* why) {
    reason = why;
    return std::nullopt;
  };
  SharedState s;
  s.string_area = r.u16();
  s.numeric_area = r.u16();
  if (!r.ok) return fail("truncated");
  if (s.string_area != kSharedStringArea || s.numeric_area != kSharedNumericArea)
    return fail("layout signature differs");

  std::size_t path_len = r.u16();
  if (!r.ok) return fail("truncated");
  if (path_len > kMaxDataPath) return fail("data path too long");
  // A path cut short leaves r failed, which the test after the two screen sizes reports.
  s.data_path = r.bytes(path_len);

  int rows = r.u8();
  int cols = r.u8();
  if (!r.ok) return fail("truncated");
  if (rows != kRows || cols != kCols) return fail("screen size is not 25 x 80");
  // 25 rows of 80 cells at 2 bytes each take 4000 bytes; one test here spares the loop a test per
  // cell.
  if (!r.need(static_cast<std::size_t>(kRows * kCols) * 2)) return fail("truncated");
  for (auto& cell : s.console.screen.cells) {
    cell.ch = r.u8();
    cell.attr = r.u8();
  }
  s.console.screen.mark_all();
  int row = r.u8();
  int col = r.u8();
  s.console.attr = r.u8();
  int shown = r.u8();
  s.console.border = r.u8();
  if (!r.ok) return fail("truncated");
  // Cursor positions count from 1, so 0 is refused too.
  if (row < 1 || row > kRows || col < 1 || col > kCols) return fail("cursor out of range");
  if (shown > 1) return fail("cursor visibility out of range");
  if (s.console.border > 31) return fail("border colour out of range");
  s.console.screen.row = row;
  s.console.screen.col = col;
  s.console.screen.cursor_shown = shown == 1;

  std::size_t modes_len = r.u16();
  if (!r.ok) return fail("truncated");
  if (modes_len > kMaxSharedModes) return fail("terminal modes too long");
  // Missing bytes here or in the random words show up at the ok test after the key count.
  s.terminal_modes = r.bytes(modes_len);

  s.random.state = r.u64();
  s.random.inc = r.u64();

  std::size_t key_count = r.u32();
  if (!r.ok) return fail("truncated");
  if (key_count > kMaxSharedKeys) return fail("too many pending keys");
  // Comes before the reserve, so a count the remaining bytes cannot back allocates nothing; 3 keys
  // need 6 bytes.
  if (!r.need(key_count * 2)) return fail("truncated");
  s.keys.reserve(key_count);
  for (std::size_t i = 0; i < key_count; ++i) {
    Key k;
    k.ch = r.u8();
    k.scan = r.u8();
    s.keys.push_back(k);
  }

  std::size_t undecoded_len = r.u16();
  if (!r.ok) return fail("truncated");
  if (undecoded_len > kMaxSharedUndecoded) return fail("undecoded input too long");
  s.undecoded = r.bytes(undecoded_len);
  if (!r.ok) return fail("truncated");
  if (!r.in.empty()) return fail("bytes after the end");
  return s;
}

}  // namespace

std::optional<std::string> serialise_shared_state(const SharedState& state) {
  // Has to come first, as bytes16 would cut either one silently.
  if (state.data_path.size() > kMaxDataPath || state.terminal_modes.size() > kMaxSharedModes)
    return std::nullopt;
  Writer w;
  w.out.assign(kSharedHeaderSize, '\0');
  w.u16(state.string_area);
  w.u16(state.numeric_area);
  w.bytes16(state.data_path, kMaxDataPath);
  w.u8(kRows);
  w.u8(kCols);
  for (const auto& cell : state.console.screen.cells) {
    w.u8(cell.ch);
    w.u8(cell.attr);
  }
  w.u8(static_cast<std::uint8_t>(state.console.screen.row));
  w.u8(static_cast<std::uint8_t>(state.console.screen.col));
  w.u8(state.console.attr);
  w.u8(state.console.screen.cursor_shown ? 1 : 0);
  w.u8(state.console.border);
  w.bytes16(state.terminal_modes, kMaxSharedModes);
  w.u64(state.random.state);
  w.u64(state.random.inc);
  // Cutting keeps the front of the queue. The count written must equal the pairs that follow, or
  // the reader would take the undecoded input from the wrong place.
  std::size_t keys = std::min(state.keys.size(), kMaxSharedKeys);
  w.u32(static_cast<std::uint32_t>(keys));
  for (std::size_t i = 0; i < keys; ++i) {
    w.u8(state.keys[i].ch);
    w.u8(state.keys[i].scan);
  }
  w.bytes16(state.undecoded, kMaxSharedUndecoded);

  std::string_view body = std::string_view(w.out).substr(kSharedHeaderSize);
  // body is a view into w.out; its checksum is computed as an argument, before put_header writes
  // to that string.
  put_header(w.out, static_cast<std::uint32_t>(w.out.size()), crc32(body));
  return w.out;
}

std::optional<SharedState> parse_shared_state(std::string_view bytes, std::string& reason) {
  if (bytes.size() < kSharedHeaderSize) {
    reason = "truncated";
    return std::nullopt;
  }
  if (bytes.size() > kMaxSharedStateSize) {
    reason = "too large";
    return std::nullopt;
  }
  Reader r{bytes};
  std::string magic = r.bytes(4);
  std::uint16_t version = r.u16();
  std::uint16_t reserved = r.u16();
  std::uint32_t total = r.u32();
  std::uint32_t crc = r.u32();
  if (magic != std::string_view(kMagic, 4)) {
    reason = "not a shared state";
    return std::nullopt;
  }
  if (version != kSharedStateVersion || reserved != 0) {
    reason = "unknown version";
    return std::nullopt;
  }
  // The total includes the header: a body of 100 bytes gives 116.
  if (total != bytes.size()) {
    reason = "length differs";
    return std::nullopt;
  }
  // The header reads have used up 16 bytes, so r.in is now just the body, the same range the
  // writer summed.
  if (crc32(r.in) != crc) {
    reason = "checksum differs";
    return std::nullopt;
  }
  return parse_body(r, reason);
}

}  // namespace corvelle
