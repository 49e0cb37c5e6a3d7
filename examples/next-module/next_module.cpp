// A minimal next module: it starts from the state the module before it
// handed over, draws a small panel on the screen it received, waits for a key
// and ends.
#include <corvelle/corvelle.hpp>

#include <string>

namespace cv = corvelle::api;

namespace {

constexpr int kPanelRow = 10;
constexpr int kPanelColumn = 20;

void panel_line(cv::Module& m, int offset, std::string_view text) {
  cv::set_cursor(m, kPanelRow + offset, kPanelColumn);
  cv::print_text(m, text);
}

void play(cv::Module& m) {
  cv::arm_trap(m);
  // Yellow on blue for the panel, then light grey on black again.
  cv::set_colours(m, 14, 1);
  panel_line(m, 0, cv::cp437_from_utf8(" ■ NEXT MODULE ■                        "));
  panel_line(m, 1,
             cv::entered_by_handoff(m) ? " Entered by the hand-off.               "
                                       : " Started fresh.                         ");
  std::string path(cv::data_path(m).substr(0, 26));
  path.resize(26, ' ');
  panel_line(m, 2, " Data path: [" + path + "]");
  panel_line(m, 3, " Press a key to end.                    ");
  cv::set_colours(m, 7, 0);

  cv::wait_for_key(m);
  std::string key = cv::poll_keyboard(m);
  cv::set_cursor(m, kPanelRow + 5, kPanelColumn);
  cv::print_text(m, "Key code ");
  cv::print_number(m, key.empty() ? 0 : static_cast<unsigned char>(key[0] == 0 ? key[1] : key[0]));
  cv::print_text(m, key.size() == 2 ? " (scan code), goodbye." : ", goodbye.");
}

}  // namespace

int main() { return cv::run_module(play); }
