#pragma once
// Where a student's run stands, for the teacher: read from the run itself
// (its process for the hand-off and the ending) and from the fixed texts of
// the program's pages on the server's copy of its screen.
#include <sys/types.h>

#include <optional>
#include <string_view>

#include "runs/vt_screen.hpp"

namespace classroom {

enum class RunState { NotStarted, TitlePage, DataPathField, RecoveryBox, EndorsementPage, NextModule, Ended };

// The words the teacher's page, the report and the logs use.
std::string_view state_words(RunState state);

// The page of the program the screen shows, or nothing when it shows none of
// them (a blank screen while the program starts, or the next module's own).
std::optional<RunState> page_on_screen(const VtScreen& screen);

// Whether a process of the run's session (`leader` and everything it
// started) carries the hand-off's mark in its environment: the next module
// runs in the program's place.
bool handed_off(pid_t leader);

}  // namespace classroom
