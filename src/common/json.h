#pragma once
#include <nlohmann/json.hpp>

namespace q7 {
using Json = nlohmann::json;
// For records whose member order is fixed on the wire.
using OrderedJson = nlohmann::ordered_json;
}  // namespace q7
