#pragma once
// How the shell's JSON readers name a value and a bad argument in their error texts.
#include <string>

#include "common/json.h"

namespace q7 {

// "{found}" of a reader's reason: `null`, `boolean `true``, `integer `5``,
// `floating point `1.5``, `string "text"`, `sequence`, `map`.
std::string describe_json_value(const Json& value);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(const std::string& key, const std::string& command,
                              const std::string& reason);

}  // namespace q7
