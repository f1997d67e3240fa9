/*
 * Turns hotkey text into a shortcut. The text is split at every plus sign and each piece is
 * trimmed of Unicode white space. Every piece but the last must name a modifier, and the last must
 * name a key. Trimming decodes UTF-8 itself, so any white-space code point at either end is
 * dropped, not just the ASCII space, while a malformed byte ends the trim.
 */
#include "hotkey_tray/hotkey_parser.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace q7 {
namespace {

using platform::Modifier;

// Decodes one UTF-8 code point starting at `at`; returns it and its length, or
// nothing for a malformed sequence (which is never white space).
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view s, std::size_t at) {
  // The lead byte gives the length: 0xC2 has top bits 110, so 2. A continuation byte such as 0x80,
  // or a lead such as 0xF8 (0xF8 >> 3 is 0x1F), gives 0 and fails.
  auto byte = static_cast<unsigned char>(s[at]);
  std::size_t length = byte < 0x80           ? 1
                       : (byte >> 5) == 0x6  ? 2
                       : (byte >> 4) == 0xE  ? 3
                       : (byte >> 3) == 0x1E ? 4
                                             : 0;
  // A sequence cut off by the end of the text also fails.
  if (length == 0 || at + length > s.size()) return std::nullopt;
  // The lead keeps only its payload bits: for length 2 the mask is 0x7F >> 2 = 0x1F, so C2 A0
  // gives (0x02 << 6) | 0x20 = 0xA0.
  char32_t code = length == 1 ? byte : byte & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(s[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  return std::make_pair(code, length);
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto point = decode_at(s, begin);
    // The front trim stops at the first code point that is not white space or does not decode.
    if (!point || !is_white_space(point->first)) break;
    begin += point->second;
  }
  s.remove_prefix(begin);
  // Walk back over continuation bytes to the start of the last code point.
  while (!s.empty()) {
    // Example: "A" followed by C2 A0. Start steps back from A0 to C2, which decodes to 0xA0
    // spanning the whole tail, so the tail is removed and "A" is left.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto point = decode_at(s, start);
    // A tail that is not one well-formed code point ending exactly at the end stops the trim, so
    // stray bytes are kept.
    if (!point || start + point->second != s.size() || !is_white_space(point->first)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

std::optional<Modifier> modifier_for(std::string_view text) {
  if (text == "Alt" || text == "alt") return Modifier::Alt;
  if (text == "Ctrl" || text == "ctrl" || text == "Control" || text == "control") {
    return Modifier::Control;
  }
  if (text == "Shift" || text == "shift") return Modifier::Shift;
  if (text == "Win" || text == "win" || text == "Meta" || text == "meta" || text == "Super" ||
      text == "super") {
    return Modifier::Super;
  }
  return std::nullopt;
}

KeyCode offset(KeyCode first, int by) {
  // Relies on each run of enumerators (KeyA to KeyZ, Digit0 to Digit9, F1 to F12) being
  // consecutive.
  return static_cast<KeyCode>(static_cast<int>(first) + by);
}

std::optional<KeyCode> key_for(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Letters in either case map to the same key: "a" and "A" are both KeyA.
  if (text.size() == 1) {
    char c = text[0];
    if (c >= 'A' && c <= 'Z') return offset(KeyCode::KeyA, c - 'A');
    if (c >= 'a' && c <= 'z') return offset(KeyCode::KeyA, c - 'a');
    if (c >= '0' && c <= '9') return offset(KeyCode::Digit0, c - '0');
    return std::nullopt;
  }
  // Example "F12": text[1] is '1' and text[2] is '2', so number is 12 and the key is F1 + 11.
  // "F13" and "F1x" fail here, and "F0" skips this branch and fails in the table below.
  if ((text[0] == 'F' || text[0] == 'f') && text.size() <= 3 && text[1] >= '1' && text[1] <= '9') {
    int number = text[1] - '0';
    if (text.size() == 3) {
      if (text[1] != '1' || text[2] < '0' || text[2] > '2') return std::nullopt;
      number = 10 + (text[2] - '0');
    }
    return offset(KeyCode::F1, number - 1);
  }
  static constexpr std::array<std::pair<std::string_view, KeyCode>, 16> kNamed = {{
      {"Space", KeyCode::Space},
      {"space", KeyCode::Space},
      {"Tab", KeyCode::Tab},
      {"tab", KeyCode::Tab},
      {"Esc", KeyCode::Escape},
      {"esc", KeyCode::Escape},
      {"Escape", KeyCode::Escape},
      {"escape", KeyCode::Escape},
      {"Enter", KeyCode::Enter},
      {"enter", KeyCode::Enter},
      {"Return", KeyCode::Enter},
      {"return", KeyCode::Enter},
      {"Delete", KeyCode::Delete},
      {"delete", KeyCode::Delete},
      {"Backspace", KeyCode::Backspace},
      {"backspace", KeyCode::Backspace},
  }};
  // Named keys match exactly, in the capitalised or all-lower spelling only: "SPACE" is unknown.
  for (const auto& [name, key] : kNamed) {
    if (name == text) return key;
  }
  return std::nullopt;
}

}  // namespace

Result<ParsedHotkey> parse_hotkey(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto plus = text.find('+', start);
    // Every plus sign closes a piece, even an empty one: "Ctrl+Shift+A" gives three pieces,
    // "Ctrl++" gives "Ctrl", "" and "", and "" alone gives one empty piece that fails as a key.
    parts.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  ParsedHotkey parsed;
  // All pieces but the last are modifiers; the error quotes the piece untrimmed.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto modifier = modifier_for(trim(parts[i]));
    if (!modifier) return make_error("Unknown modifier: " + std::string(parts[i]));
    parsed.modifiers.add(*modifier);
  }

  // Unlike a modifier, the key is quoted trimmed in its error.
  auto key_text = trim(parts.back());
  auto key = key_for(key_text);
  if (!key) {
    return make_error("Unknown key: " + std::string(key_text) +
                      ". Supported keys: A-Z, 0-9, F1-F12, Space, Tab, Esc, Enter");
  }
  parsed.key = *key;
  return parsed;
}

}  // namespace q7
