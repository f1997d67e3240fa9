/*
 * Checks that only web, mail and phone links are handed to the system, and that a refused link
 * fails with "unsupported scheme" before any attempt to open it.
 */
#include "platform/url_opener_gio.h"

#include <gtest/gtest.h>

namespace q7::platform {
namespace {

TEST(GioUrlOpenerTest, OnlyWebMailAndPhoneSchemesAreHandedOn) {
  // The scheme is matched without regard to case. Input without a scheme, a leading dash, or a NUL
  // kept inside by the explicit length of 11 is refused.
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com", true},
      {"HTTP://example.com", true},
      {"mailto:me@example.com", true},
      {"tel:+4912345", true},
      {"ftp://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"example.com", false},
      {"", false},
      {"-https://x", false},
      {std::string("https://a\0b", 11), false},
  };
  for (const auto& [url, openable] : cases) EXPECT_EQ(is_openable_url(url), openable) << url;
}

TEST(GioUrlOpenerTest, RefusedSchemeNeverReachesTheSystem) {
  GioUrlOpener opener;
  auto result = opener.open("ftp://example.com/file");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("unsupported scheme"), std::string::npos);
}

}  // namespace
}  // namespace q7::platform
