#pragma once
// The hand-off: the next module's file checked in full, then started in this
// process's place with the shared state.
#include <string_view>

#include "console/errors.hpp"
#include "console/runtime.hpp"
#include "prorate/random_source.hpp"

namespace corvelle {

// Every check comes before anything is replaced; each failure raises a
// trappable error (20 name or data path too long, 16 cannot open, 17 unreadable, 26 other
// layout, 2 too large) and leaves the data path, the screen and the files as
// they were. Does not return: the next module runs, or (with a host whose
// replacement comes back with success) the run ends.
[[noreturn]] void hand_off(Runtime& rt, std::string_view module_name, std::string_view data_path,
                           const RandomSource& random, Where where = Where::current());

constexpr std::size_t kMaxModuleName = 60;

}  // namespace corvelle
