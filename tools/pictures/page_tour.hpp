#pragma once
// A run of the program through its pages, stopping where a picture is taken.
#include <functional>
#include <string>

#include "pty_session.hpp"

namespace corvelle::pictures {

struct Stop {
  std::string name;  // the picture's file name, without ".svg"
  std::string title;
};

// Runs `program` in a fresh directory holding the data files, on an 80 x 25
// pseudo-terminal; at each stop, once the screen has settled, calls `take`.
// Throws std::runtime_error naming the step when a page does not come.
void tour_pages(const std::string& program,
                const std::function<void(const Stop&, const e2e::PtySession&)>& take);

}  // namespace corvelle::pictures
