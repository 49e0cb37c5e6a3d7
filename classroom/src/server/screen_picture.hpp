#pragma once
// A run's screen as a small SVG picture for the teacher's grid.
#include <string>

#include "runs/vt_screen.hpp"

namespace classroom {

std::string screen_picture(const VtScreen& screen, const std::string& title);

}  // namespace classroom
