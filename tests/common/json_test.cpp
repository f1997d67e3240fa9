#include "common/json.h"

#include <gtest/gtest.h>

#include <string>

namespace q7 {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonDepthTest, CountsOnlyBracketsOutsideStrings) {
  const struct {
    std::string text;
    std::size_t limit;
    bool deeper;
  } cases[] = {
      {nested(3), 3, false},
      {nested(4), 3, true},
      {R"({"a":{"b":[1]}})", 3, false},
      {R"({"a":{"b":[[1]]}})", 3, true},
      {R"(["[[[[", "{{{{"])", 1, false},
      {R"(["\"[[[["])", 1, false},    // an escaped quote does not end the string
      {R"(["\\", [[1]]])", 2, true},  // an escaped backslash does
      {"[1],[2],[3]", 1, false},      // siblings, not nesting
      {"]]]][[", 2, false},           // stray closers do not buy depth
      {"]]]][[[", 2, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_nests_deeper_than(c.text, c.limit), c.deeper) << c.text << " limit " << c.limit;
}

TEST(JsonDepthTest, UntrustedTextIsRefusedBeyondTheLimitAndParsedWithin) {
  EXPECT_EQ(parse_untrusted_json(nested(kMaxJsonDepth)), Json::parse(nested(kMaxJsonDepth)));
  EXPECT_TRUE(parse_untrusted_json(nested(kMaxJsonDepth + 1)).is_discarded());
  // Far beyond what a recursive copy survives; refused without building anything.
  EXPECT_TRUE(parse_untrusted_json(nested(1'000'000)).is_discarded());
  EXPECT_TRUE(parse_untrusted_json("{\"a\":").is_discarded());
}

}  // namespace
}  // namespace q7
