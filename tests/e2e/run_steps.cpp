/*
 * Each step either writes keys to the pty session or polls it until a condition on screen and
 * cursor holds, then reports the outcome as a gtest result. The run steps build on one another:
 * the title page must stand before ENTER is sent, the field must be read before a path is typed,
 * and the endorsement page must stand before the last ENTER. Failures share one helper, which adds
 * the cursor and a screen dump.
 */
#include "run_steps.hpp"

#include <string>

namespace corvelle::e2e {

namespace {

// `want` stays null where no particular screen was expected, as when a write is refused; the
// difference is then left out.
testing::AssertionResult failed(const PtySession& s, std::string_view what,
                                const expected::Screen* want = nullptr) {
  auto r = testing::AssertionFailure();
  r << what << "; cursor " << s.cursor() << (s.cursor_visible() ? " shown" : " hidden") << "\n";
  if (want) r << screen_difference(s, *want);
  return r << s.screen_dump();
}

}  // namespace

testing::AssertionResult wait_for_screen(PtySession& s, const expected::Screen& screen, int timeout_ms) {
  if (s.wait_until([&] { return shows(s, screen); }, timeout_ms)) return testing::AssertionSuccess();
  return failed(s, "the screen did not come", &screen);
}

testing::AssertionResult wait_for_field(PtySession& s, const expected::Screen& screen) {
  bool ok = s.wait_until(
      [&] {
        return shows(s, screen) && s.cursor_visible() && s.cursor() == Position{8, 21};
      },
      kStepTimeoutMs);
  if (ok) return testing::AssertionSuccess();
  return failed(s, "the data path field is not being read", &screen);
}

testing::AssertionResult reach_data_path_field(PtySession& s) {
  auto title = expected::screen_of(expected::title_page());
  if (!s.wait_until([&] { return shows(s, title) && !s.cursor_visible(); }, kStepTimeoutMs))
    return failed(s, "no title page", &title);
  if (!s.send("\r")) return failed(s, "the terminal took no ENTER");
  return wait_for_field(s, expected::screen_of(expected::data_path_page()));
}

testing::AssertionResult enter_data_path(PtySession& s, std::string_view typed) {
  // Success means only that the terminal took the bytes; the wait that follows checks their
  // effect. An empty `typed` sends ENTER alone.
  if (!s.send(std::string(typed) + "\r")) return failed(s, "the terminal took no data path");
  return testing::AssertionSuccess();
}

testing::AssertionResult wait_for_endorsement(PtySession& s, int timeout_ms) {
  auto page = expected::screen_of(expected::endorsement_page());
  bool ok = s.wait_until(
      [&] { return shows(s, page) && !s.cursor_visible() && s.attr(5, 26) == 0x70 && s.attr(5, 48) == 0x70; },
      timeout_ms);
  if (ok) return testing::AssertionSuccess();
  return failed(s, "no endorsement page", &page);
}

testing::AssertionResult pass_endorsement(PtySession& s, std::string_view then) {
  // A single write puts `then` right behind ENTER, so those keys are sent before the WAIT
  // indicator is looked for.
  if (!s.send("\r" + std::string(then))) return failed(s, "the terminal took no ENTER");
  if (s.wait_for_text(23, 34, " WAIT ", kStepTimeoutMs)) return testing::AssertionSuccess();
  return failed(s, "no WAIT indicator");
}

testing::AssertionResult run_to_wait_indicator(PtySession& s, std::string_view typed,
                                               std::string_view after_enter) {
  // The first step that fails is returned with its own message, and no later keys are sent.
  if (auto r = reach_data_path_field(s); !r) return r;
  if (auto r = enter_data_path(s, typed); !r) return r;
  if (auto r = wait_for_endorsement(s); !r) return r;
  return pass_endorsement(s, after_enter);
}

}  // namespace corvelle::e2e
