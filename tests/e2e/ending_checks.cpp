/*
 * Screen, cursor and mode checks shared by the ending tests: one waits for the title page, the
 * others copy the cells and compare the terminal's modes with those recorded before the run, and a
 * failure says what differed.
 */
#include "ending_checks.hpp"

#include <optional>
#include <string>

#include "expected_screens.hpp"
#include "run_steps.hpp"
#include "terminal_modes.hpp"

namespace corvelle::e2e {

testing::AssertionResult reach_title_page(PtySession& s) {
  const expected::Screen title = expected::screen_of(expected::title_page());
  // The hidden cursor is part of the condition: a complete page with the cursor still shown keeps
  // the wait going.
  if (s.wait_until([&] { return shows(s, title) && !s.cursor_visible(); }, kStepTimeoutMs))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no title page; cursor " << s.cursor()
                                     << (s.cursor_visible() ? " shown\n" : " hidden\n")
                                     << screen_difference(s, title);
}

std::vector<Cell> all_cells(const PtySession& s) {
  std::vector<Cell> out;
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = 1; c <= s.cols(); ++c) out.push_back(s.cell(r, c));
  return out;
}

testing::AssertionResult terminal_given_back(const PtySession& s) {
  std::optional<termios> now = s.modes_now();
  if (!now) return testing::AssertionFailure() << "the terminal's modes cannot be read";
  std::string diff = modes_difference(s.modes_before(), *now);
  if (!diff.empty()) return testing::AssertionFailure() << "modes differ: " << diff;
  // Equal modes alone would also pass if the terminal had been raw before the run, so cooked is
  // checked on its own.
  if (!cooked(*now)) return testing::AssertionFailure() << "modes not cooked";
  if (!s.cursor_visible()) return testing::AssertionFailure() << "cursor hidden";
  return testing::AssertionSuccess();
}

}  // namespace corvelle::e2e
