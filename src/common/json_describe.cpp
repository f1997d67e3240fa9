#include "common/json_describe.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace q7 {
namespace {

// A float the way the reader names it: the shortest text that reads back to the
// same value, in plain decimal notation, with ".0" when it has no fraction.
std::string describe_float(double value) {
  // NaN and the infinities are named here because to_chars would spell them its own way.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  // Scientific form gives the shortest digits that read back to the same double, with one digit
  // before the point, so the exponent alone places the decimal point.
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";  // cannot happen for a finite double
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  // The sign is moved to the output first, so `digits` holds only digits.
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  // from_chars does not accept a leading '+', so it is dropped from "e+02".
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // Value = 0.<digits> x 10^(exponent + 1).
  const long point = static_cast<long>(exponent) + 1;
  // Example: 0.001 is "1e-03", so point = -2, giving "0." then "00" then "1", which is "0.001".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= static_cast<long>(digits.size())) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    // Example: 1.5 is "1.5e+00", so point = 1 and digits = "15", giving "1.5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// Decodes one UTF-8 sequence at `i`; an invalid one yields U+FFFD and one byte.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // The lead byte fixes the length, its payload bits and the smallest code point that length may
  // encode.
  int length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text is replaced. On every fault only one byte is
  // consumed, so the next byte is examined as a lead of its own.
  if (i + static_cast<std::size_t>(length) > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + static_cast<std::size_t>(k));
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    code = (code << 6) | (next & 0x3F);
  }
  // This refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), values beyond
  // U+10FFFF and UTF-16 surrogates.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(length);
  return code;
}

// Encodes one code point. The callers here pass only values from next_code_point, which are all
// valid scalars.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Characters that would be invisible or break the line in an error text.
bool is_unprintable(char32_t c) {
  // Covers C0 controls, DEL and C1 controls, the soft hyphen, zero-width and direction marks, line
  // and paragraph separators, bidirectional embeddings, the invisible operators and the byte order
  // mark.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// A string in double quotes with the escapes of a debug rendering.
std::string quote_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // NUL is below 0x20 but gets this short form before the generic escape.
      case '\0':
        out += "\\0";
        break;
      default:
        if (is_unprintable(c)) {
          char hex[16];
          auto [end, ec] = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(c), 16);
          out += "\\u{";
          out.append(hex, end);
          out += '}';
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    // A discarded value, which parse_untrusted_json returns for refused text, reads as null.
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + describe_float(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quote_string(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
  }
  // Reached only if the type lies outside the listed enumerators.
  return "null";
}

std::string invalid_args_text(const std::string& key, const std::string& command,
                              const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

}  // namespace q7
