// A terminal left with its keypad in application mode: ENTER and the keypad's characters
// arrive as ESC O sequences and still go on and type.
#include <gtest/gtest.h>

#include <string>

#include "corvelle_launch.hpp"
#include "ending_checks.hpp"
#include "expected_screens.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

constexpr const char* kKeypadEnter = "\x1bOM";

TEST(Keypad, ApplicationModeEnterGoesOnAndItsCharactersAreTyped) {
  TempDir dir;
  create_required_files(dir);
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(reach_title_page(s));
  ASSERT_TRUE(s.send(kKeypadEnter));
  ASSERT_TRUE(wait_for_field(s, expected::screen_of(expected::data_path_page())));

  // Digits 0-9, then * + (both forms) - . / =, one byte at a time as over a slow link.
  ASSERT_TRUE(s.send_slowly("\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy", 2));
  ASSERT_TRUE(s.send("\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOX"));
  const std::string typed = "0123456789*++-./=";
  const auto field = expected::data_path_typed(typed);
  EXPECT_TRUE(s.wait_until(
      [&] {
        return shows(s, field) && s.cursor() == Position{8, 21 + static_cast<int>(typed.size())};
      },
      kStepTimeoutMs))
      << screen_difference(s, field) << "cursor " << s.cursor();

  // Backspace over all of it, then the keypad's ENTER takes the empty path.
  ASSERT_TRUE(s.send(std::string(typed.size(), '\x7f') + kKeypadEnter));
  ASSERT_TRUE(wait_for_endorsement(s));
  // With Ctrl held, as xterm sends it, it is still ENTER.
  ASSERT_TRUE(s.send("\x1bO5M"));
  EXPECT_TRUE(s.wait_for_text(23, 34, " WAIT ", kStepTimeoutMs)) << s.screen_dump();
}

}  // namespace
}  // namespace corvelle::e2e
