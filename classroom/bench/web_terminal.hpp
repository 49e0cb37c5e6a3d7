#pragma once
// One student's terminal in a browser, as the benchmarks play it: a
// WebSocket to one of the servers, what it shows read through libvterm, and
// the walk from the title page through the data path to the endorsement page.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "runs/vt_screen.hpp"
#include "web_socket.hpp"

namespace classroom::bench {

using Clock = std::chrono::steady_clock;

// How a server carries a terminal: the classroom and the node-pty peer send
// its bytes as binary frames (the classroom its notices as text frames); the
// terminado peer sends and takes JSON arrays in text frames.
enum class Flavour { Binary, TerminadoJson };

struct Served {
  const char* name;
  unsigned short port;
  std::string path;  // of the WebSocket
  Flavour flavour;
};

enum class Page { None, Title, DataPath, Endorsement };

class WebTerminal {
 public:
  // `data_dir` is typed at the data path field when `walk` is set; the
  // connection comes from the loopback address `source`.
  WebTerminal(const Served& server, const std::string& cookie, std::string data_dir, std::uint32_t source,
              bool walk);

  int fd() const { return ws_.fd(); }
  bool wants_write() const { return ws_.wants_write(); }
  bool failed() const { return ws_.failed(); }
  int refused_status() const { return ws_.refused_status(); }
  // Reads what came, feeds the screen and, when walking, answers each page.
  void on_ready();
  void type(std::string_view keys);

  Page page() const { return page_; }
  bool at(Page p) const { return page_ == p; }
  const VtScreen& screen() const { return screen_; }
  std::size_t wire_bytes() const { return ws_.wire_bytes(); }
  Clock::time_point changed() const { return changed_; }  // the last message that changed the screen
  Clock::time_point reached() const { return reached_; }  // when the page now shown was first seen

 private:
  void feed(std::string_view bytes);
  Page shown_page() const;

  Flavour flavour_;
  WebSocket ws_;
  VtScreen screen_;
  std::string data_dir_;
  bool walk_;
  Page page_ = Page::None;
  Clock::time_point changed_{}, reached_{};
};

// A JSON string's value (the text between its quotes, escapes undone, as UTF-8).
std::string json_string_value(std::string_view quoted);
// A string written as a JSON string, quotes included.
std::string json_quoted(std::string_view text);

}  // namespace classroom::bench
