#pragma once
// The teacher's grid: every student on the roster with their run's screen
// as a small picture, whether they are connected, and since when.
#include <string>
#include <vector>

#include "roster/roster.hpp"
#include "server/run_manager.hpp"

namespace classroom {

std::string class_json(const std::vector<Member>& members, const RunManager& runs);

}  // namespace classroom
