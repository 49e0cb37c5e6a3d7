#pragma once
// The directory search routine: find-first and find-next through the host's
// find services, with the routine's own transfer area.
#include <cstdint>
#include <string>

#include "console/runtime.hpp"

namespace corvelle {

// Normal files matching pattern; the found name goes into buffer (its length
// kept), result 0 or the host's code. The pattern is left as it was.
void find_first(Runtime& rt, std::string& pattern, std::string& buffer, std::int16_t& result);
void find_next(Runtime& rt, std::string& buffer, std::int16_t& result);

}  // namespace corvelle
