#pragma once
// The steps of a run as a player takes them on the terminal, each waiting until the screen
// shows what that step must leave; on failure the result carries the screen as shown.
#include <gtest/gtest.h>

#include <string_view>

#include "expected_screens.hpp"
#include "pty_session.hpp"

namespace corvelle::e2e {

inline constexpr int kStepTimeoutMs = 5000;  // an upper bound only; waits end at once

// Until the screen is exactly `screen`.
testing::AssertionResult wait_for_screen(PtySession& s, const expected::Screen& screen,
                                         int timeout_ms = kStepTimeoutMs);
// Until the field is being read over `screen`: the cursor shown at row 8, column 21.
testing::AssertionResult wait_for_field(PtySession& s, const expected::Screen& screen);

// From the start: the title page, ENTER, the data path field.
testing::AssertionResult reach_data_path_field(PtySession& s);
// Types the data path and ENTER.
testing::AssertionResult enter_data_path(PtySession& s, std::string_view typed);
// Until the endorsement page stands, with its band and the cursor hidden.
testing::AssertionResult wait_for_endorsement(PtySession& s, int timeout_ms = kStepTimeoutMs);
// ENTER at the endorsement page, `then` typed in the same write, and the WAIT indicator.
testing::AssertionResult pass_endorsement(PtySession& s, std::string_view then = {});
// From the start to the WAIT indicator with this data path.
testing::AssertionResult run_to_wait_indicator(PtySession& s, std::string_view typed,
                                               std::string_view after_enter = {});

}  // namespace corvelle::e2e
