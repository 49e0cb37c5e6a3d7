#include "page_tour.hpp"

#include <stdexcept>

#include "corvelle_launch.hpp"
#include "temp_dir.hpp"

namespace corvelle::pictures {

namespace {

constexpr int kPageTimeoutMs = 10000;
constexpr int kQuietMs = 300;  // no output for this long: the page stands

bool on_screen(const e2e::PtySession& s, const std::string& text) {
  for (int r = 1; r <= s.rows(); ++r)
    if (s.row_text(r).find(text) != std::string::npos) return true;
  return false;
}

// Until `text` is on the screen and the program has stopped writing.
void settle(e2e::PtySession& s, const std::string& text, const std::string& step) {
  if (!s.wait_until([&] { return on_screen(s, text); }, kPageTimeoutMs))
    throw std::runtime_error(step + ": \"" + text + "\" never came\n" + s.screen_dump());
  for (std::size_t before = s.output().size();;) {
    s.pump(kQuietMs);
    if (s.output().size() == before) return;
    before = s.output().size();
  }
}

void send(e2e::PtySession& s, std::string_view keys, const std::string& step) {
  if (!s.send(keys)) throw std::runtime_error(step + ": the terminal took no keys");
}

}  // namespace

void tour_pages(const std::string& program,
                const std::function<void(const Stop&, const e2e::PtySession&)>& take) {
  e2e::TempDir dir;
  e2e::create_required_files(dir);
  e2e::Launch launch = e2e::corvelle_in(dir);
  launch.program = program;
  e2e::PtySession s(launch);

  settle(s, "CORVELLE FASHIONS LTD", "title page");
  take({"title", "The title page"}, s);

  send(s, "\r", "title page");
  settle(s, "Data path:", "data path page");
  // The page's own example, which names no directory here: the recovery box.
  send(s, "E:\\PATH\\\r", "data path field");
  settle(s, "ERRORS HAS OCCURRED!", "recovery box");
  take({"data-path", "The data path page with the recovery box"}, s);

  send(s, "\r", "recovery box");
  settle(s, "Data path:", "data path field again");
  send(s, "\r", "data path field");  // the current directory, which holds the files
  settle(s, "E N D O R S E M E N T", "endorsement page");
  take({"endorsement", "The endorsement page"}, s);

  send(s, "\x1b", "endorsement page");
  if (!s.wait_exit(kPageTimeoutMs).exited_with(0))
    throw std::runtime_error("the program did not end with status 0 after ESC");
}

}  // namespace corvelle::pictures
