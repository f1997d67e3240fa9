#include "framework/permissions.h"

#include <gtest/gtest.h>

#include "config/app_context.h"

namespace q7::fw {
namespace {

TEST(GrantTest, RefusalNamesTheCommand) {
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

TEST(ScopeTest, OpenerTakesWebMailAndPhoneLinksOnly) {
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
