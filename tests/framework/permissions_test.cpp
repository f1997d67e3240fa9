/*
 * Exercises the permission layer. Exact-string command grants produce a named refusal, and glob
 * matching is case-sensitive with `*` as its only wildcard. The shell-open and opener scopes are
 * built from the application context's patterns. A home-grown pattern matcher is checked against
 * std::regex, and its unsupported syntax is checked to make a scope refuse everything.
 */
#include "framework/permissions.h"

#include <gtest/gtest.h>

#include <regex>

#include "main/app_context.h"

namespace q7::fw {
namespace {

TEST(GrantTest, RefusalNamesTheCommand) {
  // Grants are whole command strings; a command absent from the set is refused with its full name
  // quoted in the error.
  const std::set<std::string> grants{"plugin:window|show"};
  EXPECT_TRUE(check_grant(grants, "plugin:window|show").ok());
  auto refused = check_grant(grants, "plugin:app|version");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Command plugin:app|version not allowed by ACL");
}

TEST(GlobTest, StarMatchesAnyRun) {
  const struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"https://*", "https://example.com/a?b", true},
      {"https://*", "https://", true},
      {"https://*", "http://example.com", false},
      {"mailto:*", "MAILTO:x", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*", "", true},
      {"", "x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

// One character after the scheme is refused and two are allowed. A scheme in upper case, a leading
// space and schemes other than http(s), mailto and tel are also refused.
TEST(ScopeTest, ShellOpenNeedsTwoCharactersAfterTheScheme) {
  const ShellOpenScope scope(build_app_context().scopes.shell_open_pattern);
  const std::pair<const char*, bool> cases[] = {
      {"https://a", false},
      {"https://ab", true},
      {"http://example.com", true},
      {"mailto:a", false},
      {"mailto:ab@example.com", true},
      {"tel:+4912", false},
      {"tel:12", true},
      {"ftp://files.example", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},
      {" https://example.com", false},
      {"https://-x", false},
  };
  for (const auto& [target, allowed] : cases) EXPECT_EQ(scope.allows(target), allowed) << target;
}

// The scope matcher must agree with the ECMAScript regex it stands in for, on texts
// short enough for the recursive one.
TEST(ScopePatternTest, AgreesWithTheRegexLibrary) {
  // Covers alternation, anchors, non-capturing groups, optional and repeated items, class escapes,
  // and nested or empty-branch repetition.
  const char* patterns[] = {
      R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)",
      "a|b|c",
      "^ab*c$",
      "(?:ab)+c?",
      "x.y",
      R"(\d+\s\D\S\W)",
      "(a*)*b",
      "^$",
      "colou?r",
      R"(\.\/\+)",
      "(a|)+z",
  };
  // The texts probe `.` and the class escapes with newlines, a carriage return, a non-ASCII byte,
  // upper case and a leading space.
  const char* texts[] = {
      "",       "https://ab", "https://a", "http://x\ny", "mailto:ab", "tel:1\r",
      "abbbc",  "ac",         "xabc",      "ababc",       "x\ny",      "xzy",
      "12 a b", "12 ab!",     "aaab",      "aaa",         "color",     "colour",
      "./+",    "z",          "aaz",       "MAILTO:ab",   "x\xe9y",    " https://ab",
  };
  for (const char* pattern : patterns) {
    auto compiled = ScopePattern::compile(pattern);
    ASSERT_TRUE(compiled.has_value()) << pattern;
    // regex_search looks for a match anywhere, so the matcher's search is compared against search
    // semantics, not against a whole-text match.
    const std::regex reference(pattern, std::regex::ECMAScript);
    for (const char* text : texts) {
      EXPECT_EQ(compiled->search(text), std::regex_search(text, reference))
          << pattern << " on " << text;
    }
  }
}

TEST(ScopePatternTest, PatternsOutsideTheSubsetAllowNothing) {
  // Bracket classes, counted repetition, unbalanced parentheses, a dangling or doubled star,
  // lookahead, word boundaries and backreferences all fail to compile.
  for (const char* pattern : {"[a-z]+", "a{2}", "(a", "a)", "*a", "a**", "(?=a)", "\\b", "\\1"}) {
    EXPECT_FALSE(ScopePattern::compile(pattern).has_value()) << pattern;
    EXPECT_FALSE(ShellOpenScope(pattern).allows("a")) << pattern;
  }
}

TEST(ScopeTest, ShellOpenRefusesLongTargetsWithoutLookingAtThem) {
  const ShellOpenScope scope(build_app_context().scopes.shell_open_pattern);
  // The prefix is 10 characters, so this target is exactly kMaxTargetLength long. One more
  // character pushes it over the limit and it is refused, whatever it contains.
  const std::string longest =
      "https://ab" + std::string(ShellOpenScope::kMaxTargetLength - 10, 'x');
  EXPECT_TRUE(scope.allows(longest));
  EXPECT_FALSE(scope.allows(longest + "x"));
  // Matching itself keeps a flat stack: a pattern of our own on a megabyte of text.
  EXPECT_TRUE(ScopePattern::compile("^(h\\w+)+.+$")->search("h" + std::string(1 << 20, 'a')));
}

TEST(ScopeTest, OpenerTakesWebMailAndPhoneLinksOnly) {
  // Web, mail and phone links pass. Other schemes, including the application's own q7 scheme, are
  // refused.
  const OpenerScope scope(build_app_context().scopes.opener_urls);
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com", true},   {"http://x", true},
      {"mailto:me@example.com", true}, {"tel:+491234", true},
      {"ftp://files.example", false},  {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},  {"q7://localhost/", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(scope.allows(url), allowed) << url;
}

}  // namespace
}  // namespace q7::fw
