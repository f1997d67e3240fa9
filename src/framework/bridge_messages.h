#pragma once
// The native end of the page bridge: which pages may talk to us, and how one message
// becomes one reply.
#include <functional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace q7::fw {

inline constexpr std::string_view kOwnOrigin = "q7://localhost";

// Whether the URI is on our origin ("q7://localhost" followed by nothing, '/', '?' or '#').
bool is_own_origin(std::string_view uri);

using MessageRoute = std::function<Result<Json>(const std::string& command, const Json& args)>;

// A message is the JSON text {token, cmd, args} sent by the page of `page_uri`. The
// reply is the JSON text {"ok":true,"value":...} or {"ok":false,"error":"..."}; the
// command runs only for a page of our origin whose message carries the bridge's token.
std::string answer_bridge_message(std::string_view text, std::string_view page_uri,
                                  std::string_view token, const MessageRoute& route);

}  // namespace q7::fw
