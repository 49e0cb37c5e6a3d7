#pragma once
// The shared state that travels with a hand-off: what the next module finds
// when it starts. Serialised as a versioned, length- and checksum-checked
// block of bytes:
//   0-3   "CVSS"
//   4-5   version, 1
//   6-7   0
//   8-11  total length, header included
//   12-15 CRC-32 of everything after the header
// then the body, little-endian: the layout signature (two words), the data
// path (word length, bytes), the console (rows and columns bytes, each cell's
// character and attribute, cursor row, cursor column, attribute, cursor
// shown, border), the terminal modes (word length, bytes), the random source
// (two 64-bit words), the pending keys (32-bit count, character and scan code
// each) and the undecoded input (word length, bytes).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/runtime.hpp"
#include "datapath/data_location.hpp"
#include "handoff/layout_signature.hpp"
#include "dos/process.hpp"
#include "term/key.hpp"
#include "prorate/random_source.hpp"

namespace corvelle {

constexpr std::size_t kSharedHeaderSize = 16;
constexpr std::uint16_t kSharedStateVersion = 1;
constexpr std::size_t kMaxSharedModes = 1024;
constexpr std::size_t kMaxSharedKeys = 65536;
// The undecoded input is one unfinished key sequence; past its first few
// bytes the rest cannot change which key it becomes, so a longer one is cut
// to this without changing what the next module decodes.
constexpr std::size_t kMaxSharedUndecoded = 4096;
// Nothing that fits the limits above comes near kMaxSharedStateSize
// (dos/process.hpp), the most the process services carry.

struct SharedState {
  std::uint16_t string_area = kSharedStringArea;
  std::uint16_t numeric_area = kSharedNumericArea;
  std::string data_path;
  ConsoleState console;
  std::string terminal_modes;
  RandomSource random;
  std::vector<Key> keys;
  std::string undecoded;
};

// nullopt for a data path over kMaxDataPath or terminal modes over
// kMaxSharedModes: each is handed over whole or not at all (cut modes would
// restore the terminal wrongly). Pending keys beyond their limit are cut to
// the oldest, undecoded input to its head.
std::optional<std::string> serialise_shared_state(const SharedState& state);

// Refuses anything malformed, with the reason.
std::optional<SharedState> parse_shared_state(std::string_view bytes, std::string& reason);

}  // namespace corvelle
