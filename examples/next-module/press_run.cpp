// The example next module's work (main is in next_module.cpp): it starts on
// the screen the module before it left, reads the proration table from
// PRORAT.DAT in the data path, asks for the name of a press run in an
// eight-character field, writes the run to PRESSRUN.DAT beside the table,
// and hands off to the second example module (SECOND.CHN) on ENTER or after
// five seconds; ESC ends.
#include "press_run.hpp"

#include <string>

namespace cv = corvelle::api;

namespace {

constexpr int kPanelRow = 10;
constexpr int kPanelColumn = 20;
constexpr int kPanelWidth = 40;
constexpr std::size_t kRunNameLength = 8;
constexpr int kGoOnAfterMs = 5000;
constexpr std::string_view kNextModule = "SECOND.CHN";

void panel_line(cv::Module& m, int offset, std::string text) {
  text.resize(kPanelWidth, ' ');
  cv::set_cursor(m, kPanelRow + offset, kPanelColumn);
  cv::print_text(m, text);
}

// A field's digits added up: the table's fields are single digits.
long digits_of(const std::string& field) {
  long sum = 0;
  for (char c : field)
    if (c >= '0' && c <= '9') sum += c - '0';
  return sum;
}

// The table's pairs as the opening module wrote them, "d,d" on each line;
// their sum, or -1 when the table cannot be read.
long table_sum(cv::Module& m, const std::string& path) {
  try {
    cv::open_file(m, path, "I", 1);
    cv::select_input(m, 1);
    long sum = 0;
    while (!cv::end_of_file(m, 1)) sum += digits_of(cv::read_field(m));
    cv::select_input(m, -1);
    cv::close_file(m, 1);
    return sum;
  } catch (const cv::TrappedError&) {
    cv::resume(m);
    cv::select_input(m, -1);
    cv::close_file(m, 1);
    return -1;
  }
}

void write_press_run(cv::Module& m, const std::string& path, const std::string& name, long sum) {
  cv::open_file(m, path, "O", 2);
  cv::select_output(m, 2);
  cv::print_text(m, name);
  cv::print_char(m, 13);
  cv::print_number(m, sum);
  cv::print_char(m, 13);
  cv::select_output(m, -1);
  cv::close_file(m, 2);
}

}  // namespace

void press_run(cv::Module& m) {
  cv::arm_trap(m);
  const std::string data(cv::data_path(m));
  // Yellow on blue for the panel, then light grey on black again.
  cv::set_colours(m, 14, 1);
  panel_line(m, 0, cv::cp437_from_utf8(" ■ NEXT MODULE ■"));
  panel_line(m, 1, cv::entered_by_handoff(m) ? " Entered by the hand-off." : " Started fresh.");
  std::string shown = data.substr(0, 26);
  shown.resize(26, ' ');
  panel_line(m, 2, " Data path: [" + shown + "]");
  const long sum = table_sum(m, data + "PRORAT.DAT");
  panel_line(m, 3, sum < 0 ? " No proration table." : " Proration table sum: " + std::to_string(sum));
  panel_line(m, 4, " Press run:");
  cv::set_colours(m, 7, 0);

  cv::set_cursor(m, kPanelRow + 4, kPanelColumn + 12);
  cv::print_text(m, std::string(kRunNameLength, '.'));
  cv::set_cursor(m, kPanelRow + 4, kPanelColumn + 12);
  const std::string name = cv::read_line(m, kRunNameLength);
  write_press_run(m, data + "PRESSRUN.DAT", name, sum);

  cv::set_cursor(m, kPanelRow + 6, kPanelColumn);
  cv::print_text(m, "ENTER or 5 s: on to the next module. ESC ends.");
  for (;;) {
    const std::string key = cv::wait_for_key(m, kGoOnAfterMs);
    if (key == cv::kKeyEscape) return;
    if (key.empty() || key == cv::kKeyEnter) break;
  }
  try {
    cv::hand_off(m, kNextModule);
  } catch (const cv::TrappedError& e) {
    cv::resume(m);
    cv::set_cursor(m, kPanelRow + 7, kPanelColumn);
    cv::print_text(m, "No next module (error ");
    cv::print_number(m, e.number);
    cv::print_text(m, "). Any key ends.");
    cv::wait_for_key(m);
    cv::poll_keyboard(m);
  }
}
