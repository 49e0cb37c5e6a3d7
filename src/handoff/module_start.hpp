#pragma once
// How a module's run begins: fresh, or entered by a hand-off with the data
// path and the random source the previous module left.
#include <string>

#include "prorate/random_source.hpp"

namespace corvelle {

struct ModuleStart {
  bool entered_by_handoff = false;
  std::string data_path;  // from the shared state; empty on a fresh start
  RandomSource random;    // the fixed starting state, or the one received
};

}  // namespace corvelle
