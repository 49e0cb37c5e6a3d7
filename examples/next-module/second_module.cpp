// The second example module, SECOND.CHN: reached by the hand-off from the
// first, it shows the press run that the first wrote to PRESSRUN.DAT in the
// data path, and ends on any key.
#include <corvelle/corvelle.hpp>

#include <string>

namespace cv = corvelle::api;

namespace {

void play(cv::Module& m) {
  cv::arm_trap(m);
  const std::string path = std::string(cv::data_path(m)) + "PRESSRUN.DAT";
  std::string name;
  std::string sum;
  try {
    cv::open_file(m, path, "I", 1);
    cv::select_input(m, 1);
    name = cv::read_text_line(m);
    sum = cv::read_text_line(m);
    cv::select_input(m, -1);
    cv::close_file(m, 1);
  } catch (const cv::TrappedError& e) {
    cv::resume(m);
    cv::select_input(m, -1);
    cv::close_file(m, 0);
    name = "(none: error " + std::to_string(e.number) + ")";
  }
  cv::clear_screen(m);
  cv::set_colours(m, 15, 4);
  cv::set_cursor(m, 5, 20);
  cv::print_text(m, " SECOND MODULE: PRESS RUN " + name + " ");
  cv::set_colours(m, 7, 0);
  cv::set_cursor(m, 7, 20);
  cv::print_text(m, "Table sum " + sum + ". Any key ends.");
  cv::wait_for_key(m);
  cv::poll_keyboard(m);
}

}  // namespace

int main() { return cv::run_module(play); }
