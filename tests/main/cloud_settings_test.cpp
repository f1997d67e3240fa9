/*
 * Tests the cloud connection settings: parse_env_file reads KEY=value text, resolve_cloud_settings
 * merges an injected environment lookup with that text, and cloud_remote_service turns the result
 * into a service that writes page scripts. Each setting is taken from the environment first and
 * the file second. resolve_cloud_settings gives nothing when neither source has a value, and
 * otherwise gives settings that carry a problem text when the address is refused.
 */
#include "main/cloud_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace q7 {
namespace {

// The map is captured by value, so the lookup still works after the argument is gone. A name that
// is not in the map yields nullopt, just as an unset variable would.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

// Expected here: comment and blank lines are skipped, a trailing CR is removed, a leading export
// and the spaces around '=' are trimmed, both kinds of quotes are stripped, lines with no '=' or
// an empty key are dropped, and a later duplicate key replaces an earlier one.
TEST(CloudEnvFile, ReadsAssignmentsCommentsQuotesAndExports) {
  const auto values = parse_env_file(
      "# written by the cloud\n"
      "Q7_CLOUD_URL=https://10.77.0.10:54321\r\n"
      "\n"
      "  export Q7_CLOUD_PUBLIC_KEY = \"ey.J.k\"  \n"
      "Q7_CLOUD_CA='/etc/q7 ca.pem'\n"
      "not an assignment\n"
      "=no key\n"
      "Q7_CLOUD_URL=https://later.example\n");
  EXPECT_EQ(values, (std::map<std::string, std::string>{
                        {"Q7_CLOUD_URL", "https://later.example"},
                        {"Q7_CLOUD_PUBLIC_KEY", "ey.J.k"},
                        {"Q7_CLOUD_CA", "/etc/q7 ca.pem"},
                    }));
}

// The URL comes from the environment and loses its trailing slash, with host and port split out as
// env.example and 8443. The key comes from the file because the environment has none, and the CA
// also comes from the file because the environment value is only spaces.
TEST(CloudSettings, EnvironmentWinsOverTheFileKeyByKey) {
  const std::string file =
      "Q7_CLOUD_URL=https://file.example\nQ7_CLOUD_PUBLIC_KEY=file-key\nQ7_CLOUD_CA=/file/ca.pem\n";
  auto settings = resolve_cloud_settings(
      env_of({{"Q7_CLOUD_URL", "https://env.example:8443/"}, {"Q7_CLOUD_CA", "  "}}), file);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->url, "https://env.example:8443");
  EXPECT_EQ(settings->host, "env.example");
  EXPECT_EQ(settings->port, 8443);
  EXPECT_EQ(settings->public_key, "file-key");
  EXPECT_EQ(settings->ca_file, "/file/ca.pem");  // a blank variable is no setting
  EXPECT_EQ(settings->problem, "");

  // An empty variable together with a file that holds only a comment counts as nothing, just as
  // both sources being absent does.
  EXPECT_FALSE(resolve_cloud_settings(env_of({}), std::nullopt));
  EXPECT_FALSE(resolve_cloud_settings(env_of({{"Q7_CLOUD_URL", ""}}), "# nothing\n"));
}

TEST(CloudSettings, AcceptsOnlyAPlainHttpsAddressOrLoopbackHttp) {
  struct Case {
    std::string url;
    std::string problem;  // a part of it; "" for none
    int port;
  };
  // An https address with no port expects 443. Problem texts are matched as substrings of the
  // reported problem.
  const Case cases[] = {
      {"https://10.77.0.10:54321", "", 54321},
      {"https://cloud.example", "", 443},
      {"https://[fd00::1]:9000", "", 9000},
      {"http://127.0.0.1:54321", "", 54321},
      {"http://localhost:54321/", "", 54321},
      {"http://10.77.0.10:54321", "must use https for a cloud on another machine", 54321},
      {"ftp://cloud.example", "must be http(s)://host[:port]", 0},
      {"https://cloud.example/rest/v1", "must be http(s)://host[:port]", 0},
      {"https://user:pw@cloud.example", "must be http(s)://host[:port]", 0},
      {"https://cloud.example?x=1", "must be http(s)://host[:port]", 0},
      {"cloud.example:54321", "", 0},
      {"not an address at all", "not an address", 0},
  };
  for (const auto& c : cases) {
    auto settings = resolve_cloud_settings(env_of({{"Q7_CLOUD_URL", c.url}}), std::nullopt);
    ASSERT_TRUE(settings) << c.url;
    // This text parses with "cloud.example" as its scheme, so the test only checks that some
    // problem is reported.
    if (c.url == "cloud.example:54321") {
      EXPECT_NE(settings->problem, "") << c.url;  // a scheme of "cloud.example" is none of ours
      continue;
    }
    if (c.problem.empty()) {
      EXPECT_EQ(settings->problem, "") << c.url;
      EXPECT_EQ(settings->port, c.port) << c.url;
    } else {
      EXPECT_NE(settings->problem.find(c.problem), std::string::npos)
          << c.url << " gave: " << settings->problem;
    }
  }
}

// A CA file is dropped for a plain http cloud and kept for https. The service also gets the
// default port 443 for an https address with no port.
TEST(CloudSettings, AnAuthorityIsForAnHttpsCloudOnly) {
  auto plain = resolve_cloud_settings(
      env_of({{"Q7_CLOUD_URL", "http://127.0.0.1:54321"}, {"Q7_CLOUD_CA", "/ca.pem"}}),
      std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->ca_file, "");
  auto secure = resolve_cloud_settings(
      env_of({{"Q7_CLOUD_URL", "https://10.77.0.10"}, {"Q7_CLOUD_CA", "/ca.pem"}}), std::nullopt);
  ASSERT_TRUE(secure);
  EXPECT_EQ(cloud_remote_service(*secure).ca_file, "/ca.pem");
  EXPECT_EQ(cloud_remote_service(*secure).host, "10.77.0.10");
  EXPECT_EQ(cloud_remote_service(*secure).port, 443);
}

// Only the quote and the backslash are escaped in the expected literal; the "</script>" text stays
// as given.
TEST(CloudPageScript, HandsOverEscapedValuesAndNoCloudForABadSetting) {
  auto good = resolve_cloud_settings(env_of({{"Q7_CLOUD_URL", "https://cloud.example"},
                                             {"Q7_CLOUD_PUBLIC_KEY", "k\"</script>\\"}}),
                                     std::nullopt);
  ASSERT_TRUE(good);
  const auto service = cloud_remote_service(*good);
  const std::string script = service.page_script("");
  EXPECT_NE(script.find("url: \"https://cloud.example\""), std::string::npos) << script;
  EXPECT_NE(script.find("publicKey: \"k\\\"</script>\\\\\""), std::string::npos) << script;
  EXPECT_NE(script.find("problem: null"), std::string::npos) << script;
  // The script compares location.protocol with 'q7:'.
  EXPECT_NE(script.find("location.protocol !== 'q7:'"), std::string::npos);
  EXPECT_NE(service.page_script("it's \"refused\"").find("problem: \"it's \\\"refused\\\"\""),
            std::string::npos);
  // The report call first checks that window.__Q7_CLOUD__ exists.
  EXPECT_EQ(service.report_script("x\"y"),
            "window.__Q7_CLOUD__ && window.__Q7_CLOUD__.report(\"x\\\"y\");");

  // Someone else's cloud (the build default) must not stand in for a bad address.
  auto bad = resolve_cloud_settings(env_of({{"Q7_CLOUD_URL", "http://10.77.0.10"}}), std::nullopt);
  ASSERT_TRUE(bad);
  const auto refused = cloud_remote_service(*bad);
  EXPECT_EQ(refused.problem, bad->problem);
  // A refused address puts an empty url into the script instead of any other address.
  EXPECT_NE(refused.page_script(refused.problem).find("url: \"\""), std::string::npos);

  // A key alone keeps the build's address.
  auto key_only = resolve_cloud_settings(env_of({{"Q7_CLOUD_PUBLIC_KEY", "k"}}), std::nullopt);
  ASSERT_TRUE(key_only);
  // With only a key set, the script has no url member at all.
  EXPECT_EQ(cloud_remote_service(*key_only).page_script("").find("url:"), std::string::npos);
}

}  // namespace
}  // namespace q7
