// A whole bridge message as the page posts it: JSON text with token, command name
// and arguments, answered through the router and the dispatcher. The answer must
// always be one JSON object saying ok or carrying an error text.
#include "framework/bridge_messages.h"
#include "framework/router.h"
#include "fuzz_support.h"

using namespace q7;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const CommandBodies bodies = fuzzing::inert_bodies();
  static const fw::CommandRouter router = [] {
    fw::CommandRouter r({{"popup", {"core:event:allow-emit"}}});
    r.set_handler([](const std::string& name, const Json& args, fw::AppHandle& app) {
      return dispatch_command_with(bodies, name, args, app);
    });
    return r;
  }();
  const auto text = fuzzing::as_text(data, size);
  const std::string reply = fw::answer_bridge_message(
      text, "q7://localhost/index.html", "fuzz-token",
      [](const std::string& command, const Json& args) {
        return router.route("popup", command, args, fuzzing::fake_app());
      });
  const Json parsed = Json::parse(reply, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("ok") || !parsed["ok"].is_boolean())
    fuzzing::violated("reply is not {ok: bool, ...}", text);
  if (!parsed["ok"].get<bool>() && !parsed["error"].is_string())
    fuzzing::violated("a refusal without an error text", text);
  return 0;
}
