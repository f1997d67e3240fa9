/*
 * Turns one page message into one JSON reply. It checks the page's origin, the nesting depth, the
 * JSON shape and the bridge token, in that order, and only then hands the command and its
 * arguments to the route. The route's outcome is wrapped as {"ok":true,"value":...} or
 * {"ok":false,"error":...}. Every refusal, including an exception thrown by the route, becomes an
 * error reply rather than propagating, so the page always gets a JSON answer back.
 */
#include "framework/bridge_messages.h"

namespace q7::fw {
namespace {

// Texts from handlers may hold invalid UTF-8; the reply must still be JSON.
std::string dump(const OrderedJson& value) {
  // Compact output (indent -1) with the replace handler, which substitutes replacement characters
  // for bad UTF-8 sequences instead of throwing.
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string reply_error(const std::string& error) {
  return dump(OrderedJson{{"ok", false}, {"error", error}});
}

}  // namespace

bool is_own_origin(std::string_view uri) {
  if (uri.substr(0, kOwnOrigin.size()) != kOwnOrigin) return false;
  if (uri.size() == kOwnOrigin.size()) return true;
  const char next = uri[kOwnOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string answer_bridge_message(std::string_view text, std::string_view page_uri,
                                  std::string_view token, const MessageRoute& route) {
  if (!is_own_origin(page_uri))
    return reply_error("messages are accepted from q7://localhost only");
  // Checked on the raw text before parsing, so a deeply nested message is refused without the
  // parser ever walking into it.
  if (json_nests_deeper_than(text))
    return reply_error("message nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  Json message = parse_untrusted_json(text);
  if (message.is_discarded() || !message.is_object()) return reply_error("malformed message");
  auto sent_token = message.find("token");
  // An empty expected token refuses every message, so a page sending an empty token can never
  // match a bridge that has none.
  if (token.empty() || sent_token == message.end() || !sent_token->is_string() ||
      sent_token->get<std::string>() != token)
    return reply_error("message not from the bridge");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return reply_error("malformed message");
  auto args = message.find("args");
  // Missing or null args become an empty object, so a command without arguments gets {}; any other
  // value, object or not, is passed on as sent.
  const Json arguments = args == message.end() || args->is_null() ? Json::object() : *args;
  try {
    auto result = route(cmd->get<std::string>(), arguments);
    if (!result) return reply_error(result.error());
    return dump(OrderedJson{{"ok", true}, {"value", *result}});
  } catch (const std::exception& e) {
    return reply_error(std::string("command failed: ") + e.what());
  }
}

}  // namespace q7::fw
