#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace q7 {
using Json = nlohmann::json;
// For records whose member order is fixed on the wire.
using OrderedJson = nlohmann::ordered_json;

// Deeper than any record or payload of ours; copying, writing and comparing a value
// recurse once per level, so text from outside is refused beyond it.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Whether the text opens more than `max_depth` arrays and objects inside one another
// (one pass, outside strings; malformed text is left for the parser to refuse).
bool json_nests_deeper_than(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Parses JSON text from outside the process: a discarded value when the text is
// malformed or nests arrays and objects deeper than `max_depth`.
Json parse_untrusted_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);
}  // namespace q7
