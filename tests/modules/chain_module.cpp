// A next module on the public interface, for the end-to-end tests of the
// chain onward: it marks the screen it received, then ENTER hands off to
// NEXT.CHN (a refusal is shown and ENTER tries again) and ESC ends.
#include <corvelle/corvelle.hpp>

#include <string>

namespace cv = corvelle::api;

namespace {

void play(cv::Module& m) {
  cv::arm_trap(m);
  cv::set_cursor(m, 12, 30);
  cv::set_colours(m, 15, 2);
  cv::print_text(m, "CHAIN MODULE");
  cv::set_colours(m, 7, 0);
  for (;;) {
    cv::wait_for_key(m);
    const std::string key = cv::poll_keyboard(m);
    if (key == cv::kKeyEscape) return;
    if (key != cv::kKeyEnter) continue;
    try {
      cv::hand_off(m, "NEXT.CHN");
    } catch (const cv::TrappedError& e) {
      cv::resume(m);
      cv::set_cursor(m, 14, 30);
      cv::print_text(m, "refused: error ");
      cv::print_number(m, e.number);
    }
  }
}

}  // namespace

int main() { return cv::run_module(play); }
