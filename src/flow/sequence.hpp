#pragma once
// The run: the fixed order of the steps, and the one trap around them.
#include "console/runtime.hpp"
#include "handoff/module_start.hpp"

namespace corvelle {

void run_program(Runtime& rt, ModuleStart& start);

}  // namespace corvelle
