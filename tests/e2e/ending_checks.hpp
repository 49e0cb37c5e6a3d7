#pragma once
// For the tests of the endings and the interrupt paths: the title page's key wait as a
// step, and what every ending must give back.
#include <gtest/gtest.h>

#include <vector>

#include "pty_session.hpp"

namespace corvelle::e2e {

// The title page drawn in full, the cursor hidden: the title page's key wait.
testing::AssertionResult reach_title_page(PtySession& s);

// Every cell of the terminal, to see that nothing changed.
std::vector<Cell> all_cells(const PtySession& s);

// The terminal as the program found it: the same modes (cooked), the cursor shown.
testing::AssertionResult terminal_given_back(const PtySession& s);

}  // namespace corvelle::e2e
