#pragma once
// The hand-off to the module after this one. The next module's file (made by
// mkchn from its program) is looked up by the name as given, relative to the
// current directory. It starts in this module's place with the data path, the
// screen, the cursor and colours, the keys typed ahead and the random source;
// with no open file, no trap armed and last error 0.
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

namespace corvelle::api {

class Module;

using Where = std::source_location;

// The module file's layout signature: every module of the simulation carries
// these two words, and a file with others is refused (26).
inline constexpr std::uint16_t kSharedStringArea = 132;
inline constexpr std::uint16_t kSharedNumericArea = 212;
inline constexpr std::size_t kMaxModuleName = 60;
inline constexpr std::size_t kMaxDataPath = 254;

// Closes every file, checks the module file in full and starts it; never
// returns. Every check comes before anything is replaced; a failure raises a
// trappable error and leaves the screen and the files as they were: 20 name
// over 60 characters or data path over 254, 16 cannot be opened, 17 not a
// whole module file, 26 another layout, 2 too large for the memory left.
[[noreturn]] void hand_off(Module& m, std::string_view module_name, std::string_view data_path,
                           Where where = Where::current());
// The same, handing on the data path this module received.
[[noreturn]] void hand_off(Module& m, std::string_view module_name, Where where = Where::current());

}  // namespace corvelle::api
