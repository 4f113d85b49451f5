/*
 * Checks the readers and the depth tests against one another. A table sends its texts through both
 * readers and the character scan, which have to agree on what is too deep. Two further tests cover
 * key order and values already in memory, with nested texts supplied by a helper.
 */
#include "json_depth.h"

#include <gtest/gtest.h>

#include <optional>

namespace pelmar {
namespace {

// Objects sit on even levels and arrays on odd ones, and the closers run backwards to match:
// nested(2) gives {"k":[1]}.
std::string nested(std::size_t depth, const std::string& inner = "1") {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += i % 2 ? "[" : "{\"k\":";
  s += inner;
  for (std::size_t i = depth; i-- > 0;) s += i % 2 ? "]" : "}";
  return s;
}

TEST(JsonDepth, ReadingTable) {
  struct Case {
    const char* what;
    std::string text;
    JsonReadOptions options;
    std::optional<JsonReadError> error;  // none: read
  };
  const JsonReadOptions plain{};
  const JsonReadOptions strict{.max_depth = kMaxJsonDepth, .refuse_repeated_keys = true};
  // In the cut-off row, 50,000 five-character object openings and 50,000 brackets make 300,000
  // characters, so the cut keeps the openings alone. The depth error must win over the missing
  // end.
  const Case cases[] = {
      {"at the bound", nested(kMaxJsonDepth), plain, std::nullopt},
      {"one past the bound", nested(kMaxJsonDepth + 1), plain, JsonReadError::too_deep},
      {"100,000 deep", nested(100'000), plain, JsonReadError::too_deep},
      {"deep and cut off", nested(100'000).substr(0, 300'000), plain, JsonReadError::too_deep},
      {"brackets inside strings do not count", "[\"" + std::string(2000, '[') + "\\\"{{\"]", plain,
       std::nullopt},
      {"a smaller bound", nested(4), {.max_depth = 3}, JsonReadError::too_deep},
      {"scalars need no depth", "\"x\"", {.max_depth = 0}, std::nullopt},
      {"trailing text", "{} {}", plain, JsonReadError::malformed},
      {"cut off", "{\"a\":[1,", plain, JsonReadError::malformed},
      {"invalid UTF-8", "[\"\xff\"]", plain, JsonReadError::malformed},
      {"repeated key read leniently", R"({"a":1,"a":2})", plain, std::nullopt},
      {"repeated key refused", R"({"a":1,"a":2})", strict, JsonReadError::malformed},
      {"repeated key deep inside", R"({"a":[{"b":{"c":1,"c":1}}]})", strict,
       JsonReadError::malformed},
      {"same key in sibling objects", R"([{"a":1},{"a":2}])", strict, std::nullopt},
  };
  for (const auto& c : cases) {
    auto j = read_json(c.text, c.options);
    auto o = read_ordered_json(c.text, c.options);
    if (c.error) {
      ASSERT_FALSE(j) << c.what;
      EXPECT_EQ(j.error(), *c.error) << c.what;
      ASSERT_FALSE(o) << c.what;
      EXPECT_EQ(o.error(), *c.error) << c.what;
    } else {
      EXPECT_TRUE(j) << c.what;
      EXPECT_TRUE(o) << c.what;
    }
    // The pre-scan agrees with the reader on depth.
    bool deep = c.error == JsonReadError::too_deep;
    // Malformed rows expect false as well, because their nesting stays within the limit.
    EXPECT_EQ(json_text_too_deep(c.text, c.options.max_depth), deep) << c.what;
  }
}

TEST(JsonDepth, KeyOrderAndValuesSurvive) {
  auto o = read_ordered_json(R"({"z":1,"a":[true,null,"s",-2,1.5]})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->dump(), R"({"z":1,"a":[true,null,"s",-2,1.5]})");
  auto j = read_json(R"({"z":1,"a":2})");
  ASSERT_TRUE(j);
  // The plain json type sorts its keys, so z and a come back swapped, unlike in the ordered type
  // above.
  EXPECT_EQ(j->dump(), R"({"a":2,"z":1})");
}

TEST(JsonDepth, ValuesInMemory) {
  // Built without recursion, so the test itself survives a value deeper than the bound.
  nlohmann::ordered_json deep = 1;
  for (int i = 0; i < 100'000; ++i) deep = nlohmann::ordered_json::array({std::move(deep)});
  EXPECT_TRUE(json_value_too_deep(deep));
  auto shallow = read_json(nested(kMaxJsonDepth));
  ASSERT_TRUE(shallow);
  EXPECT_FALSE(json_value_too_deep(*shallow));
  // The value is exactly 512 levels deep, so it passes at 512 and fails at 511.
  EXPECT_TRUE(json_value_too_deep(*shallow, kMaxJsonDepth - 1));
  EXPECT_FALSE(json_value_too_deep(nlohmann::json("scalar"), 0));
  EXPECT_EQ(json_depth_phrase(), "deeper than 512 levels");
}

}  // namespace
}  // namespace pelmar
