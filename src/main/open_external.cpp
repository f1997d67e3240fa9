#include "main/open_external.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "platform/url_opener.h"

namespace q7 {
namespace {

constexpr std::string_view kPrefix = "Failed to open URL: ";
constexpr std::array<std::string_view, 4> kAllowedSchemes = {"http", "https", "mailto", "tel"};

Error refuse(std::string_view reason) {
  return make_error(std::string(kPrefix) + std::string(reason));
}

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_scheme_char(char c) {
  return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// The scheme in lower case, or empty when the text does not start with one.
std::string scheme_of(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(url.front())) return {};
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    if (!is_scheme_char(c)) return {};
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

// A web address must name a host. As browsers read it, slashes after the scheme
// are optional and may be repeated; the authority runs to the first "/", "?" or "#".
bool has_host(std::string_view rest) {
  const std::size_t start = rest.find_first_not_of("/\\");
  if (start == std::string_view::npos) return false;
  rest.remove_prefix(start);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  const std::size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!host.starts_with('[')) host = host.substr(0, host.find(':'));
  return !host.empty();
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

Result<void> open_external(fw::AppHandle& app, const std::string& url) {
  if (url.size() > kMaxExternalUrlBytes) {
    return refuse("the URL is longer than " + std::to_string(kMaxExternalUrlBytes) + " bytes");
  }
  if (url.empty()) return refuse("the URL is empty");
  if (std::any_of(url.begin(), url.end(),
                  [](char c) { return is_control(static_cast<unsigned char>(c)); })) {
    return refuse("the URL contains control characters");
  }
  if (url.front() == ' ' || url.back() == ' ') return refuse("the URL begins or ends with blanks");
  if (!is_valid_utf8(url)) return refuse("the URL is not valid UTF-8");
  const std::string scheme = scheme_of(url);
  if (scheme.empty()) {
    return refuse("the URL has no scheme; only http, https, mailto and tel are allowed");
  }
  if (std::find(kAllowedSchemes.begin(), kAllowedSchemes.end(), scheme) == kAllowedSchemes.end()) {
    return refuse("the scheme '" + scheme +
                  "' is not allowed; only http, https, mailto and tel are allowed");
  }
  if ((scheme == "http" || scheme == "https") &&
      !has_host(std::string_view(url).substr(scheme.size() + 1))) {
    return refuse("the URL has no host");
  }
  auto opener = app.state<platform::UrlOpener>();
  if (!opener) return refuse("no URL opener is available");
  auto opened = opener->open(url);
  if (!opened) return refuse(opened.error());
  return success();
}

}  // namespace q7
