/*
 * Plays a student at a terminal: socket messages are unpacked by flavour, fed to the screen, and
 * the screen is then searched for page markers. A change of page is timestamped and, when walking,
 * answered with keystrokes through the same socket. Everything happens inside on_ready, so the
 * walk advances only as output arrives.
 */
#include "web_terminal.hpp"

#include "page_markers.hpp"

namespace classroom::bench {

namespace {

void append_code_point(std::string& out, unsigned cp) { append_utf8(out, static_cast<char32_t>(cp)); }

unsigned hex4(std::string_view s, std::size_t at) {
  unsigned v = 0;
  for (std::size_t i = at; i < at + 4 && i < s.size(); ++i) {
    char c = s[i];
    v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

}  // namespace

std::string json_string_value(std::string_view q) {
  std::string out;
  std::size_t i = q.find('"');
  if (i == std::string_view::npos) return out;
  // Stops at the first unescaped quote and ignores what follows; an unterminated string gives what
  // was read so far.
  for (++i; i < q.size() && q[i] != '"'; ++i) {
    if (q[i] != '\\' || i + 1 >= q.size()) {
      out += q[i];
      continue;
    }
    char e = q[++i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        unsigned cp = hex4(q, i + 1);
        // Leaves i on the last hex digit, since the loop's own increment steps past it.
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < q.size() && q[i + 1] == '\\' && q[i + 2] == 'u') {
          unsigned low = hex4(q, i + 3);
          // Characters above U+FFFF come as two escapes: D83D and DE00 give 0x10000 + 0xF400 +
          // 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        append_code_point(out, cp);
        break;
      }
      default:
        out += e;  // \" \\ \/
    }
  }
  return out;
}

std::string json_quoted(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters and pass
  // through unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

WebTerminal::WebTerminal(const Served& server, const std::string& cookie, std::string data_dir,
                         std::uint32_t source, bool walk)
    : flavour_(server.flavour),
      ws_(server.port, server.path, cookie, source),
      data_dir_(std::move(data_dir)),
      walk_(walk) {}

void WebTerminal::type(std::string_view keys) {
  if (flavour_ == Flavour::TerminadoJson)
    ws_.send("[\"stdin\", " + json_quoted(keys) + "]", true);
  else
    ws_.send(keys, false);
}

Page WebTerminal::shown_page() const {
  auto row = [&](int r) { return screen_.row_text(r); };
  // The furthest page is tested first, so it wins if markers of earlier pages are still on the
  // screen.
  if (::bench::shows(::bench::kEndorsementMarker, row)) return Page::Endorsement;
  if (::bench::shows(::bench::kDataPathMarker, row)) return Page::DataPath;
  if (::bench::shows(::bench::kTitleMarker, row)) return Page::Title;
  return Page::None;
}

void WebTerminal::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  screen_.feed(bytes);
  changed_ = Clock::now();
  Page now = shown_page();
  // Output that leaves the page the same ends here, so each arrival at a page is answered once,
  // however many messages draw it.
  if (now == page_) return;
  page_ = now;
  reached_ = changed_;
  if (!walk_) return;
  if (now == Page::Title) type("\r");
  if (now == Page::DataPath) type(data_dir_ + "/\r");
}

void WebTerminal::on_ready() {
  bool was_open = ws_.open();
  ws_.on_ready([&](const WsMessage& m) {
    if (flavour_ == Flavour::Binary) {
      if (!m.text) feed(m.payload);  // text frames are the classroom's notices
      // The prefix is nine characters long; what remains is searched for its next quote, which
      // opens the output string.
      return;
    }
    // ["stdout", "..."]; ["setup", {}] and ["disconnect", 1] carry no screen.
    if (m.payload.rfind("[\"stdout\"", 0) == 0) feed(json_string_value(m.payload.substr(9)));
  });
  if (!was_open && ws_.open() && flavour_ == Flavour::TerminadoJson)
    ws_.send("[\"set_size\", 25, 80]", true);  // as the page of a browser says its size
}

}  // namespace classroom::bench
