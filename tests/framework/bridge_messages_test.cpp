/*
 * Tests the bridge that turns a page's message text into a command call: the origin check, and the
 * JSON envelope answered for results, errors and refused messages. Every answer is parsed back
 * with Json::parse, so each case also shows that the reply is valid JSON.
 */
#include "framework/bridge_messages.h"

#include <gtest/gtest.h>

namespace q7::fw {
namespace {

// Only the lower-case q7 scheme with host exactly localhost and no port passes; a path, query or
// fragment after the host is allowed.
TEST(OriginTest, OnlyOurOwnOrigin) {
  const std::pair<const char*, bool> cases[] = {
      {"q7://localhost", true},
      {"q7://localhost/", true},
      {"q7://localhost/admin?x#y", true},
      {"q7://localhost?x", true},
      {"q7://localhost.evil.com/", false},
      {"q7://localhost:8080/", false},
      {"q7://other/", false},
      {"https://localhost/", false},
      {"Q7://localhost/", false},
      {"", false},
  };
  for (const auto& [uri, own] : cases) EXPECT_EQ(is_own_origin(uri), own) << uri;
}

class BridgeMessageTest : public ::testing::Test {
 protected:
  // Messages must carry t0k3n. The handler records each command; it fails, throws, or returns an
  // error with an invalid UTF-8 byte on request, and otherwise echoes the command and args.
  std::string answer(const std::string& text, const std::string& page = "q7://localhost/") {
    return answer_bridge_message(text, page, "t0k3n",
                                 [this](const std::string& cmd, const Json& args) -> Result<Json> {
                                   calls.push_back(cmd);
                                   if (cmd == "fail") return make_error("it failed");
                                   if (cmd == "throw") throw std::runtime_error("boom");
                                   if (cmd == "bad-utf8") return make_error("bad \xff byte");
                                   return Json{{"cmd", cmd}, {"args", args}};
                                 });
  }
  std::vector<std::string> calls;
};

TEST_F(BridgeMessageTest, CommandResultsAndErrorsComeBackAsEnvelopes) {
  EXPECT_EQ(Json::parse(answer(R"({"token":"t0k3n","cmd":"echo","args":{"a":[1,"x"]}})")),
            (Json{{"ok", true}, {"value", {{"cmd", "echo"}, {"args", {{"a", {1, "x"}}}}}}}));
  // A message without args reaches the command with an empty object.
  EXPECT_EQ(Json::parse(answer(R"({"token":"t0k3n","cmd":"echo"})"))["value"]["args"],
            Json::object());
  EXPECT_EQ(Json::parse(answer(R"({"token":"t0k3n","cmd":"fail"})")),
            (Json{{"ok", false}, {"error", "it failed"}}));
  // A thrown exception is caught and reported with the command failed prefix.
  EXPECT_EQ(Json::parse(answer(R"({"token":"t0k3n","cmd":"throw"})"))["error"],
            "command failed: boom");
  // An error text with an invalid UTF-8 byte still yields a reply that parses.
  EXPECT_EQ(Json::parse(answer(R"({"token":"t0k3n","cmd":"bad-utf8"})"))["ok"], false);
}

TEST_F(BridgeMessageTest, MessagesOutsideTheBridgeNeverRunACommand) {
  // Each is refused before the handler runs: a foreign, look-alike or empty origin, a wrong or
  // missing token, a non-string command, a non-object message, and text that is not JSON.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"token":"t0k3n","cmd":"echo"})", "https://evil.example/"},
      {R"({"token":"t0k3n","cmd":"echo"})", "q7://localhost.evil/"},
      {R"({"token":"t0k3n","cmd":"echo"})", ""},
      {R"({"token":"wrong","cmd":"echo"})", "q7://localhost/"},
      {R"({"cmd":"echo"})", "q7://localhost/"},
      {R"({"token":"t0k3n","cmd":42})", "q7://localhost/"},
      {R"(["t0k3n","echo"])", "q7://localhost/"},
      {"not json", "q7://localhost/"},
  };
  for (const auto& [text, page] : refused) {
    const Json reply = Json::parse(answer(text, page));
    EXPECT_EQ(reply["ok"], false) << text << " from " << page;
    EXPECT_TRUE(reply["error"].is_string());
  }
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace q7::fw
