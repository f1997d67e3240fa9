// Texts for the notification server: valid UTF-8, no control characters but tab and
// line breaks, and in the markup form no tag can start; unescaped, the markup form
// is the plain form.
#include <glib.h>

#include "fuzz_support.h"
#include "platform/notifier.h"

using namespace q7;

namespace {

// Steps one character at a time with g_utf8_get_char, which expects valid UTF-8, so the caller
// validates the text first.
bool has_forbidden_control(const std::string& text) {
  const gchar* end = text.data() + text.size();
  for (const gchar* p = text.data(); p < end; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // Flags C0 controls other than tab, line feed and carriage return, plus DEL and the C1 range
    // U+0080 to U+009F.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7f && c < 0xa0)) return true;
  }
  return false;
}

// Reverses only &amp;, &lt; and &gt;; any other ampersand sets well_formed to false and returns
// the text decoded so far.
std::string unescape_markup(const std::string& markup, bool& well_formed) {
  std::string text;
  well_formed = true;
  for (std::size_t i = 0; i < markup.size(); ++i) {
    if (markup[i] != '&') {
      text += markup[i];
      continue;
    }
    for (auto [entity, c] : {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}}) {
      if (markup.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
        text += c;
        // Moves i to the entity's last character, and the loop's increment steps past it: for
        // "&amp;" at i, the next read is at i+5.
        i += std::char_traits<char>::length(entity) - 1;
        // Continues the outer loop from inside the inner one.
        goto next;
      }
    }
    well_formed = false;
    return text;
  next:;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzzing::as_text(data, size));
  const std::string plain = platform::notification_plain_text(text);
  if (!g_utf8_validate(plain.data(), static_cast<gssize>(plain.size()), nullptr))
    fuzzing::violated("plain text is not valid UTF-8", text);
  if (has_forbidden_control(plain)) fuzzing::violated("a control character is left", text);
  const std::string markup = platform::notification_markup_text(text);
  if (markup.find_first_of("<>") != std::string::npos)
    fuzzing::violated("markup can start a tag", text);
  bool well_formed = false;
  // Unescaped markup must equal the plain form exactly, so escaping may add entities but never
  // change other characters.
  if (unescape_markup(markup, well_formed) != plain || !well_formed)
    fuzzing::violated("markup does not unescape to the plain text", text);
  // Cleaning twice must give the same text as cleaning once.
  if (platform::notification_plain_text(plain) != plain)
    fuzzing::violated("cleaning is not idempotent", text);
  return 0;
}
