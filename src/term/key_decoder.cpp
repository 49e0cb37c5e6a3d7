#include "term/key_decoder.hpp"

#include <optional>

#include "term/keypad_keys.hpp"
#include "text/glyphs.hpp"
#include "text/utf8.hpp"

namespace corvelle {

namespace {

constexpr unsigned char kEsc = 0x1B;

// What one step of decoding found at the head of the pending bytes.
struct Step {
  enum Kind { NeedMore, Emit, Drop } kind = NeedMore;
  std::size_t used = 0;  // bytes taken from the head
  Key key{};
};

Step emit(std::size_t used, Key k) { return {Step::Emit, used, k}; }
Step drop(std::size_t used) { return {Step::Drop, used, {}}; }
Step need_more() { return {}; }

bool is_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

Key control_key(unsigned char b) {
  switch (b) {
    case 0x00:
      return {0, 3};  // Ctrl-@ is a key without a character
    case 0x7F:
      return {8, 0};  // most terminals send DEL for Backspace
    default:
      return {b, 0};  // CR 13, LF 10, BS 8, Tab 9, Ctrl-letters
  }
}

// A UTF-8 character starting at s[at]. Emit with the key's code page 437
// character, Drop for a character the code page lacks or a malformed
// sequence, NeedMore when cut short.
Step utf8_char(std::string_view s, std::size_t at) {
  utf8::Decoded d = utf8::decode(s.substr(at));
  if (d.form == utf8::Form::truncated) return need_more();
  if (d.form == utf8::Form::valid) {
    if (auto code = cp437_from_unicode(d.code_point)) return emit(d.length, Key{*code, 0});
  }
  return drop(d.length);
}

// Keys of the form ESC [ n ~ (VT220, xterm, Linux console, rxvt; rxvt ends
// modified keys with $, ^ or @ instead of ~).
std::optional<std::uint8_t> tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return scan::Home;
    case 2:
      return scan::Ins;
    case 3:
      return scan::Del;
    case 4:
    case 8:
      return scan::End;
    case 5:
      return scan::PgUp;
    case 6:
      return scan::PgDn;
    case 11:
      return scan::F1;
    case 12:
      return scan::F2;
    case 13:
      return scan::F3;
    case 14:
      return scan::F4;
    case 15:
      return scan::F5;
    case 17:
      return scan::F6;
    case 18:
      return scan::F7;
    case 19:
      return scan::F8;
    case 20:
      return scan::F9;
    case 21:
      return scan::F10;
    case 23:
      return scan::F11;
    case 24:
      return scan::F12;
    default:
      return std::nullopt;
  }
}

// Keys named by a final letter, after CSI or SS3; modifier parameters such
// as ESC [ 1 ; 5 A change nothing. The lower-case ones are rxvt's shifted
// (CSI) and control (SS3) arrows.
std::optional<std::uint8_t> letter_key(unsigned char f) {
  switch (f) {
    case 'A':
    case 'a':
      return scan::Up;
    case 'B':
    case 'b':
      return scan::Down;
    case 'C':
    case 'c':
      return scan::Right;
    case 'D':
    case 'd':
      return scan::Left;
    case 'H':
      return scan::Home;
    case 'F':
      return scan::End;
    case 'P':
      return scan::F1;
    case 'Q':
      return scan::F2;
    case 'R':
      return scan::F3;
    case 'S':
      return scan::F4;
    default:
      return std::nullopt;
  }
}

// The first number of a parameter string ("15;2" gives 15), or -1.
int first_param(std::string_view params) {
  int n = -1;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = (n < 0 ? 0 : n) * 10 + (c - '0');
    if (n > 9999) return -1;
  }
  return n;
}

Step scan_key(std::size_t used, std::optional<std::uint8_t> code) {
  return code ? emit(used, Key{0, *code}) : drop(used);
}

// A sequence after ESC [ or ESC O (s starts with the ESC). Anything that is
// not a known key is swallowed whole; a byte that cannot continue it ends it
// unfinished: the bytes so far are dropped and that byte is decoded anew.
// The bytes before `resume` are known to continue it: the scan starts there,
// so a long sequence arriving byte by byte costs time linear in its length.
Step sequence(std::string_view s, std::size_t resume) {
  bool csi = s[1] == '[';
  if (csi && s.size() > 2 && s[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (s.size() < 4) return need_more();
    auto f = static_cast<unsigned char>(s[3]);
    if (f < 0x20 || f > 0x7E) return drop(3);
    if (f >= 'A' && f <= 'E') return emit(4, Key{0, static_cast<std::uint8_t>(scan::F1 + (f - 'A'))});
    return drop(4);
  }
  for (std::size_t i = resume > 2 ? resume : 2; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b > 0x7E) return drop(i);
    bool final = (b >= 0x40 && b <= 0x7E) || (csi && b == '$');
    if (!final) continue;
    std::size_t used = i + 1;
    std::string_view params = s.substr(2, i - 2);
    if (csi && (b == '~' || b == '$' || b == '^' || b == '@'))
      return scan_key(used, tilde_key(first_param(params)));
    if (b >= 'a' && b <= 'd' && !params.empty()) return drop(used);
    if (csi && b == 'Z') return emit(used, Key{0, scan::BackTab});
    if (!csi)
      if (auto k = keypad_application_key(b)) return emit(used, *k);
    return scan_key(used, letter_key(b));
  }
  return need_more();
}

// What begins at s[0] (an ESC there), given the bytes after it.
Step escape(std::string_view s, std::size_t resume) {
  if (s.size() < 2) return need_more();
  auto b = static_cast<unsigned char>(s[1]);
  if (b == kEsc || is_control(b)) return emit(1, Key{27, 0});  // lone ESC; the next byte is its own key
  if (b == '[' || b == 'O') return sequence(s, resume);
  if (b < 0x80) return drop(2);  // Alt + a key: no PC equivalent here
  Step c = utf8_char(s, 1);      // Alt + a typed character
  if (c.kind == Step::NeedMore) return c;
  return drop(1 + c.used);
}

Step decode_one(std::string_view s, std::size_t resume) {
  auto b = static_cast<unsigned char>(s[0]);
  if (b == kEsc) return escape(s, resume);
  if (is_control(b)) return emit(1, control_key(b));
  if (b < 0x80) return emit(1, Key{b, 0});
  return utf8_char(s, 0);
}

}  // namespace

void KeyDecoder::decode(std::vector<Key>& out, bool at_deadline) {
  std::size_t pos = 0;
  std::size_t resume = scanned_;
  scanned_ = 0;
  while (pos < pending_.size()) {
    std::string_view rest = std::string_view(pending_).substr(pos);
    Step st = decode_one(rest, pos == 0 ? resume : 0);
    if (st.kind == Step::NeedMore) {
      if (!at_deadline) {
        scanned_ = rest.size();  // all of it seen: the next feed goes on from its end
        break;
      }
      // Nothing more came: a lone ESC is ESC, anything else half-done goes.
      if (rest.size() == 1 && static_cast<unsigned char>(rest[0]) == kEsc) out.push_back(Key{27, 0});
      pos = pending_.size();
      break;
    }
    if (st.kind == Step::Emit) out.push_back(st.key);
    pos += st.used;
  }
  pending_.erase(0, pos);
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms, std::vector<Key>& out) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  last_byte_ms_ = now_ms;
  decode(out, false);
}

void KeyDecoder::expire(std::int64_t now_ms, std::vector<Key>& out) {
  if (pending_.empty() || now_ms - last_byte_ms_ < deadline_ms_) return;
  decode(out, true);
}

int KeyDecoder::ms_until_deadline(std::int64_t now_ms) const {
  if (pending_.empty()) return -1;
  std::int64_t left = last_byte_ms_ + deadline_ms_ - now_ms;
  return left > 0 ? static_cast<int>(left) : 0;
}

void KeyDecoder::set_pending(std::string bytes, std::int64_t now_ms) {
  pending_ = std::move(bytes);
  scanned_ = 0;
  last_byte_ms_ = now_ms;
}

}  // namespace corvelle
