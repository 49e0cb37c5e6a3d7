#pragma once
// A small JSON reader for the reports the test modules write: objects, arrays, numbers,
// strings without escapes beyond the simple ones, true, false and null.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvelle::e2e {

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's contents, or a number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  const JsonValue* find(std::string_view key) const;  // null when absent or not an object
};

// The value the whole text holds; nullopt when it is not well-formed JSON.
std::optional<JsonValue> parse_json(std::string_view text);

}  // namespace corvelle::e2e
