/*
 * Checks that notification text comes out in two forms: a plain form, and a markup form for
 * servers that parse markup. Each TextCase gives an input and both expected outputs. The single
 * parameterised test compares the two forms and also checks that the plain form is valid UTF-8. It
 * then checks that the markup form parses as well-formed markup once it is wrapped in an element.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/notifier.h"

namespace q7::platform {
namespace {

// One row of the table. The name also becomes the generated test's suffix, so it must stay unique
// and use only letters, digits or underscores.
struct TextCase {
  std::string name;
  std::string input;
  std::string plain;
  std::string markup;
};

// Lets googletest print a failing case by its name instead of dumping the raw input bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class NotificationTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(NotificationTextTest, ShowsTheTextAsText) {
  const TextCase& c = GetParam();
  const std::string plain = notification_plain_text(c.input);
  const std::string markup = notification_markup_text(c.input);
  EXPECT_EQ(plain, c.plain);
  EXPECT_EQ(markup, c.markup);
  // With an explicit length, GLib counts a NUL inside that length as invalid, so this also catches
  // a NUL left in the plain text.
  EXPECT_TRUE(g_utf8_validate(plain.data(), static_cast<gssize>(plain.size()), nullptr));
  // What the server parses as markup must be well-formed.
  GMarkupParser parser{};
  // A parser with no callbacks only checks structure. The <m> wrapper gives plain escaped text the
  // single root element that the markup parser needs.
  GMarkupParseContext* context =
      g_markup_parse_context_new(&parser, GMarkupParseFlags(0), nullptr, nullptr);
  const std::string document = "<m>" + markup + "</m>";
  GError* error = nullptr;
  // The && skips end_parse once parsing has failed, so error is set at most once and is never
  // overwritten.
  const bool parsed = g_markup_parse_context_parse(context, document.data(),
                                                   static_cast<gssize>(document.size()), &error) &&
                      g_markup_parse_context_end_parse(context, &error);
  EXPECT_TRUE(parsed) << (error ? error->message : "");
  if (error) g_error_free(error);
  g_markup_parse_context_free(context);
}

// Only <, > and & are escaped; quotes pass unchanged. Text that looks like an entity is escaped
// again, so &amp; becomes &amp;amp;. Tab, LF and CR stay, while other control bytes go, so from
// the escape sequence only the control byte is dropped and [31m stays. The NUL case builds its
// input with an explicit length of 12 so the NUL is kept. Each bad or truncated byte becomes its
// own \xef\xbf\xbd, so the two leftover bytes after "tail " give two.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationTextTest,
    ::testing::Values(TextCase{"Plain", "Buy milk", "Buy milk", "Buy milk"},
                      TextCase{"Empty", "", "", ""},
                      TextCase{"MarkupCharacters", "<b>Pay</b> rent & \"fees\" 'now'",
                               "<b>Pay</b> rent & \"fees\" 'now'",
                               "&lt;b&gt;Pay&lt;/b&gt; rent &amp; \"fees\" 'now'"},
                      TextCase{"EntityLookalike", "&amp; &lt;", "&amp; &lt;", "&amp;amp; &amp;lt;"},
                      TextCase{"TabsAndLineBreaksKept", "one\ttwo\nthree\r\n",
                               "one\ttwo\nthree\r\n", "one\ttwo\nthree\r\n"},
                      TextCase{"ControlCharactersDropped",
                               "a\x01"
                               "b\x1b[31mc\x7f",
                               "ab[31mc", "ab[31mc"},
                      TextCase{"NulDoesNotCutTheText", std::string("before\0after", 12),
                               "beforeafter", "beforeafter"},
                      TextCase{"C1ControlDropped", "x\xc2\x85y", "xy", "xy"},
                      TextCase{"AccentsAndEmojiKept", "caf\xc3\xa9 \xf0\x9f\x94\x94",
                               "caf\xc3\xa9 \xf0\x9f\x94\x94", "caf\xc3\xa9 \xf0\x9f\x94\x94"},
                      TextCase{"InvalidUtf8Repaired", "bad \xc3\x28 and \xff end",
                               "bad \xef\xbf\xbd( and \xef\xbf\xbd end",
                               "bad \xef\xbf\xbd( and \xef\xbf\xbd end"},
                      TextCase{"TruncatedSequenceAtTheEnd", "tail \xe2\x82",
                               "tail \xef\xbf\xbd\xef\xbf\xbd", "tail \xef\xbf\xbd\xef\xbf\xbd"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace q7::platform
