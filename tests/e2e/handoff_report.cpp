/*
 * Turns the HANDOFF.JSON of one directory into a HandoffReport. The whole file is parsed first,
 * then its keys are taken one after another, and the first fault ends the read. Fields finds a key
 * and checks its kind, while bytes_of and grid_of check and convert the elements of arrays. They
 * share the caller's reason string, which is cleared at the start.
 */
#include "handoff_report.hpp"

#include <fstream>
#include <sstream>

#include "json_reader.hpp"

namespace corvelle::e2e {

namespace {

using Kind = JsonValue::Kind;

// Holds references only, so the parsed root and the reason string must outlive it.
struct Fields {
  const JsonValue& root;
  std::string& why;

  const JsonValue* get(const char* key, Kind kind) {
    const JsonValue* v = root.find(key);
    if (v == nullptr || v->kind != kind) {
      // An earlier reason is kept, so the text names the first key that failed.
      if (why.empty()) why = std::string("HANDOFF.JSON: \"") + key + "\" missing or of the wrong kind";
      return nullptr;
    }
    return v;
  }

  // On failure `out` keeps the value it had.
  bool flag(const char* key, bool& out) {
    const JsonValue* v = get(key, Kind::boolean);
    if (v) out = v->boolean;
    return v != nullptr;
  }

  bool integer(const char* key, int& out) {
    const JsonValue* v = get(key, Kind::number);
    if (v) out = static_cast<int>(v->number);
    return v != nullptr;
  }
};

// Appends to `out` without clearing it, so the caller passes an empty string. A bad element stops
// the loop with the bytes before it already added.
bool bytes_of(const JsonValue& v, std::string& out) {
  if (v.kind != Kind::array) return false;
  for (const JsonValue& b : v.items) {
    if (b.kind != Kind::number || b.number < 0 || b.number > 255) return false;
    // Going through unsigned char keeps the bit pattern where char is signed: 233 becomes the byte
    // 0xE9.
    out += static_cast<char>(static_cast<unsigned char>(b.number));
  }
  return true;
}

// Takes null, so the result of Fields::get can be passed straight in; get has also checked that
// the outer value is an array.
bool grid_of(const JsonValue* v, std::array<std::array<int, 80>, 25>& out) {
  if (v == nullptr || v->items.size() != 25) return false;
  for (size_t r = 0; r < 25; ++r) {
    const JsonValue& row = v->items[r];
    if (row.kind != Kind::array || row.items.size() != 80) return false;
    for (size_t c = 0; c < 80; ++c) {
      if (row.items[c].kind != Kind::number) return false;
      out[r][c] = static_cast<int>(row.items[c].number);
    }
  }
  return true;
}

}  // namespace

std::optional<HandoffReport> read_handoff_report(const std::filesystem::path& dir, std::string& why) {
  why.clear();
  std::ifstream in(dir / "HANDOFF.JSON", std::ios::binary);
  if (!in) {
    why = "no HANDOFF.JSON in " + dir.string();
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::optional<JsonValue> root = parse_json(text.str());
  if (!root || root->kind != Kind::object) {
    why = "HANDOFF.JSON is not a JSON object:\n" + text.str();
    return std::nullopt;
  }

  HandoffReport r;
  Fields f{*root, why};
  // The && chain stops at the first bad key, leaving the later members at their defaults.
  bool ok = f.flag("entered_by_handoff", r.entered_by_handoff) && f.flag("cursor_shown", r.cursor_shown) &&
            f.flag("trap_armed", r.trap_armed) && f.integer("attribute", r.attribute) &&
            f.integer("open_files", r.open_files) && f.integer("last_error", r.last_error);
  if (!ok) return std::nullopt;

  const JsonValue* name = f.get("module_name", Kind::array);
  if (name == nullptr || !bytes_of(*name, r.module_name)) {
    // Replaces any reason get has written, so a missing key and a bad element read the same.
    why = "HANDOFF.JSON: \"module_name\" is not an array of bytes";
    return std::nullopt;
  }
  const JsonValue* path = f.get("data_path", Kind::array);
  if (path == nullptr || !bytes_of(*path, r.data_path)) {
    why = "HANDOFF.JSON: \"data_path\" is not an array of bytes";
    return std::nullopt;
  }
  if (!grid_of(f.get("chars", Kind::array), r.chars) || !grid_of(f.get("attrs", Kind::array), r.attrs)) {
    why = "HANDOFF.JSON: \"chars\" or \"attrs\" is not 25 rows of 80 numbers";
    return std::nullopt;
  }
  const JsonValue* cursor = f.get("cursor", Kind::array);
  if (cursor == nullptr || cursor->items.size() != 2) {
    why = "HANDOFF.JSON: \"cursor\" is not [row, column]";
    return std::nullopt;
  }
  r.cursor_row = static_cast<int>(cursor->items[0].number);
  r.cursor_col = static_cast<int>(cursor->items[1].number);

  const JsonValue* keys = f.get("pending_keys", Kind::array);
  // The reason from get stands here.
  if (keys == nullptr) return std::nullopt;
  // An empty array is valid and leaves no keys. Each key is an array of its own, since one key may
  // be several bytes.
  for (const JsonValue& k : keys->items) {
    std::string key;
    if (!bytes_of(k, key)) {
      why = "HANDOFF.JSON: a pending key is not an array of bytes";
      return std::nullopt;
    }
    r.pending_keys.push_back(key);
  }
  const JsonValue* random = f.get("random", Kind::array);
  if (random == nullptr) return std::nullopt;
  for (const JsonValue& v : random->items) {
    if (v.kind != Kind::number) {
      why = "HANDOFF.JSON: \"random\" holds something other than numbers";
      return std::nullopt;
    }
    r.random.push_back(v.number);
  }
  return r;
}

}  // namespace corvelle::e2e
