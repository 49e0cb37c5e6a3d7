/*
 * Recursive-descent parsing over one string view, with a single cursor that all the reading
 * methods share. parse_json reads one value, which calls itself through objects and arrays, and
 * then accepts nothing but white space after it. A step that fails returns false, which passes
 * straight up and becomes nullopt; the cursor is never wound back and the half-filled value is
 * dropped. Values have to be read into fresh JsonValue objects, since the branches for false and
 * null rely on the defaults.
 */
#include "json_reader.hpp"

#include <cstdlib>

namespace corvelle::e2e {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  bool value(JsonValue& out, int depth) {
    // The outermost value has depth 0, so 65 nested levels are read and a 66th is refused before
    // recursion can exhaust the stack.
    if (depth > 64) return false;
    skip_space();
    if (at_ == s_.size()) return false;
    char c = s_[at_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out.kind = JsonValue::Kind::string;
      return string(out.text);
    }
    if (word("true")) {
      out.kind = JsonValue::Kind::boolean;
      out.boolean = true;
      return true;
    }
    if (word("false")) {
      out.kind = JsonValue::Kind::boolean;
      return true;
    }
    if (word("null")) return true;
    return number(out);
  }

  bool at_end() {
    skip_space();
    return at_ == s_.size();
  }

 private:
  void skip_space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t'))
      ++at_;
  }

  bool take(char c) {
    skip_space();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool word(std::string_view w) {
    // substr stops at the end of the text, so "tru" compares unequal instead of being read past
    // its end.
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  bool object(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::object;
    ++at_;
    if (take('}')) return true;
    do {
      // string() skips no white space itself, so it has to be done before the key.
      skip_space();
      std::string key;
      if (!string(key) || !take(':')) return false;
      JsonValue v;
      if (!value(v, depth + 1)) return false;
      out.members.emplace_back(std::move(key), std::move(v));
    } while (take(','));
    return take('}');
  }

  bool array(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::array;
    ++at_;
    if (take(']')) return true;
    // After a comma another item must follow: in "[1,]" value() meets the ']' and number() refuses
    // it.
    do {
      JsonValue v;
      if (!value(v, depth + 1)) return false;
      out.items.push_back(std::move(v));
    } while (take(','));
    return take(']');
  }

  bool string(std::string& out) {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    for (++at_; at_ < s_.size(); ++at_) {
      char c = s_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++at_ == s_.size()) return false;
      switch (s_[at_]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        default:
          return false;  // the reports never need more
      }
    }
    return false;
  }

  bool number(JsonValue& out) {
    size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() && std::string_view("0123456789.eE+-").find(s_[at_]) != std::string_view::npos)
      ++at_;
    if (at_ == start) return false;
    out.kind = JsonValue::Kind::number;
    out.text = std::string(s_.substr(start, at_ - start));
    char* end = nullptr;
    out.number = std::strtod(out.text.c_str(), &end);
    // The run is gathered loosely and strtod judges it: "--1" is taken whole, but none of it
    // converts, so end stays at the start and the number is refused.
    return end == out.text.c_str() + out.text.size();
  }

  std::string_view s_;
  size_t at_ = 0;
};

}  // namespace

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != Kind::object) return nullptr;
  // Duplicate keys are all kept, in order; the first one answers.
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

std::optional<JsonValue> parse_json(std::string_view text) {
  Reader r(text);
  JsonValue v;
  if (!r.value(v, 0) || !r.at_end()) return std::nullopt;
  return v;
}

}  // namespace corvelle::e2e
