// The tests' own JSON reader: what the next module's report needs, and malformed text refused.
#include <gtest/gtest.h>

#include <string>

#include "json_reader.hpp"

namespace corvelle::e2e {
namespace {

// One text with white space at both ends; its "f" entry covers the empty array and object, which
// return before their item loops.
TEST(JsonReader, ReadsTheKindsAReportHolds) {
  auto v = parse_json(R"( {"a": [1, -2, 0.25, 1e-3], "b": true, "c": false, "d": null,
                            "e": "x\"y", "f": [[], {}]} )");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->kind, JsonValue::Kind::object);
  const JsonValue* a = v->find("a");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->items.size(), 4u);
  EXPECT_EQ(a->items[1].number, -2);
  EXPECT_EQ(a->items[2].number, 0.25);
  EXPECT_EQ(a->items[3].number, 1e-3);
  EXPECT_TRUE(v->find("b")->boolean);
  EXPECT_FALSE(v->find("c")->boolean);
  EXPECT_EQ(v->find("d")->kind, JsonValue::Kind::null);
  EXPECT_EQ(v->find("e")->text, "x\"y");
  EXPECT_EQ(v->find("f")->items.size(), 2u);
  EXPECT_EQ(v->find("g"), nullptr);
}

// The texts fail at different steps: "[1] 2" holds a whole value and is refused for what follows
// it, "[1 2]" has neither comma nor bracket after its first item, and "tru" matches no word and
// starts no number.
TEST(JsonReader, RefusesMalformedText) {
  for (const char* text :
       {"", "{", "[1,]", "{\"a\" 1}", "[1] 2", "tru", "\"open", "[--1]", "{\"a\": 1,}", "[1 2]"}) {
    EXPECT_FALSE(parse_json(text)) << text;
  }
}

}  // namespace
}  // namespace corvelle::e2e
