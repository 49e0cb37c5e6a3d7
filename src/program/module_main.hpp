#pragma once
// What every module's program does around its own work: the start-up checks,
// the terminal, the runtime entered fresh or by a hand-off, and the ending.
#include <functional>
#include <string>

#include "console/runtime.hpp"
#include "handoff/module_start.hpp"

namespace corvelle {

// Runs body on rt until the run ends and returns the exit status: an error
// a module left untrapped, or string space that ran out (error 2, at the
// request that ran out), gives the error report; nothing escapes.
int run_module(Runtime& rt, const std::function<void(Runtime&, ModuleStart&)>& body, ModuleStart& start);

// Where the terminal's cursor is left when the run has ended: at the
// console's cursor (the opening module, whose every ending leaves it
// there), or on a line of its own below the screen, where the shell's
// prompt then comes instead of in the middle of the module's last page.
enum class CursorAtTheEnd { where_it_is, below_the_screen };

// Runs body on the real terminal and returns the process's exit status.
int module_main(const std::function<void(Runtime&, ModuleStart&)>& body,
                CursorAtTheEnd at_the_end = CursorAtTheEnd::where_it_is);

}  // namespace corvelle
