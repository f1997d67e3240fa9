/*
 * Pins the behaviour of the time helpers through examples. The strict RFC 3339 parser and the
 * lenient parser each return either an instant or one of a few fixed messages, and each accepted
 * instant is checked through format_utc. Further tests cover the shortest exact fraction written
 * by format_utc, signed years outside 0000 to 9999, round trips, weekdays counted from Monday,
 * saturating add_seconds and utc_now.
 */
#include "common/time.h"

#include <gtest/gtest.h>

#include <string>

namespace q7 {
namespace {

// When ok is true, expected is compared with format_utc of the result; otherwise it is compared
// with the error text.
struct ParseCase {
  std::string text;
  std::string expected;  // the written instant, or the parser's message
  bool ok;
};

// Makes gtest name a failing parameter by its input text alone.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class StrictParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StrictParse, GivesInstantOrMessage) {
  const auto& c = GetParam();
  auto parsed = parse_rfc3339(c.text);
  // Asserting ok first stops a case whose success or failure is wrong before the text comparison,
  // and the message prints what was actually produced.
  ASSERT_EQ(parsed.ok(), c.ok) << (parsed ? format_utc(*parsed) : parsed.error());
  EXPECT_EQ(parsed ? format_utc(*parsed) : parsed.error(), c.expected);
}

// Offsets are subtracted to reach UTC: 10:00+02:00 gives 08:00Z, and 12:00-05:30 gives 17:30Z.
// Lowercase t and z and a space separator are accepted. A leap second becomes the next minute, so
// 05:29:60+05:30 is 05:30:00+05:30, which is 00:00Z. An instant pushed past 9999 or before 0000,
// whether by :60 or by an offset, is out of range. Short input gives premature end. Wrong widths
// or characters, such as +0200 or .Z, are invalid. Extra text after a complete stamp is trailing
// input.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictParse,
    ::testing::Values(
        ParseCase{"2025-06-01T08:00:00Z", "2025-06-01T08:00:00Z", true},
        ParseCase{"2025-06-01T10:00:00+02:00", "2025-06-01T08:00:00Z", true},
        ParseCase{"2024-02-29T12:00:00-05:30", "2024-02-29T17:30:00Z", true},
        ParseCase{"2025-06-01t08:00:00z", "2025-06-01T08:00:00Z", true},
        ParseCase{"2025-06-01 08:00:00Z", "2025-06-01T08:00:00Z", true},
        ParseCase{"2025-06-01T08:00:00.25Z", "2025-06-01T08:00:00.250Z", true},
        ParseCase{"2025-06-01T08:00:00.000001Z", "2025-06-01T08:00:00.000001Z", true},
        ParseCase{"2025-06-01T08:00:00.0000001Z", "2025-06-01T08:00:00.000000100Z", true},
        // Digits past the ninth are dropped, not rounded.
        ParseCase{"2025-06-01T08:00:00.12345678999999999999999Z", "2025-06-01T08:00:00.123456789Z",
                  true},
        ParseCase{"2025-06-01T08:00:00.000Z", "2025-06-01T08:00:00Z", true},
        ParseCase{"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", true},
        ParseCase{"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z", true},
        ParseCase{"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z", true},
        ParseCase{"2025-06-01T00:30:00+01:00", "2025-05-31T23:30:00Z", true},
        ParseCase{"2025-06-01T08:00:00\xE2\x88\x92"
                  "01:00",
                  "2025-06-01T09:00:00Z", true},
        ParseCase{"", "premature end of input", false},
        ParseCase{"2025-06-01T08:00:00", "premature end of input", false},
        ParseCase{"2025-06-01T08:00", "premature end of input", false},
        ParseCase{"2025-06-01T08:00:00+02", "premature end of input", false},
        ParseCase{"2025-06-01T08:00:00.", "premature end of input", false},
        ParseCase{"2025-13-01T08:00:00Z", "input is out of range", false},
        ParseCase{"2025-00-01T08:00:00Z", "input is out of range", false},
        ParseCase{"2025-06-32T08:00:00Z", "input is out of range", false},
        ParseCase{"2025-06-01T24:00:00Z", "input is out of range", false},
        ParseCase{"2025-06-01T23:60:00Z", "input is out of range", false},
        ParseCase{"2025-06-01T23:59:61Z", "input is out of range", false},
        // A leap second is the first second of the next minute, at any offset.
        ParseCase{"2016-12-31T23:59:60Z", "2017-01-01T00:00:00Z", true},
        ParseCase{"2016-12-31T23:59:60.5Z", "2017-01-01T00:00:00.500Z", true},
        ParseCase{"2015-07-01T05:29:60+05:30", "2015-07-01T00:00:00Z", true},
        ParseCase{"9999-12-31T23:59:60Z", "input is out of range", false},
        ParseCase{"2025-06-01T08:00:00+02:60", "input is out of range", false},
        ParseCase{"9999-12-31T23:59:59-00:01", "input is out of range", false},
        ParseCase{"0000-01-01T00:00:00+00:01", "input is out of range", false},
        ParseCase{"2025-02-29T08:00:00Z", "no possible date and time matching input", false},
        ParseCase{"2025-04-31T08:00:00Z", "no possible date and time matching input", false},
        ParseCase{"10000-01-01T00:00:00Z", "input contains invalid characters", false},
        ParseCase{"2025-6-01T08:00:00Z", "input contains invalid characters", false},
        ParseCase{"2025-06-01X08:00:00Z", "input contains invalid characters", false},
        ParseCase{"2025-06-01T08:00:00.Z", "input contains invalid characters", false},
        ParseCase{"2025-06-01T08:00:00+0200", "input contains invalid characters", false},
        ParseCase{"2025-06-01T08:00:00 UTC", "input contains invalid characters", false},
        ParseCase{" 2025-06-01T08:00:00Z", "input contains invalid characters", false},
        ParseCase{"2025-06-01T08:00:00Z ", "trailing input", false},
        ParseCase{"2025-06-01T08:00:00+02:00:00", "trailing input", false}));

// The lenient parser trims surrounding spaces and accepts UTC in either case, with or without a
// space. It also accepts offsets without a colon or with a space, and single-digit fields. For
// example, 23:59:59-01 30 adds 1h30m and gives 01:29:59Z the next day. Spaces with no zone still
// count as premature end. Signed years beyond four digits are out of range, but an unsigned
// five-digit year is invalid characters.
class LenientParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LenientParse, GivesInstantOrMessage) {
  const auto& c = GetParam();
  auto parsed = parse_lenient_datetime(c.text);
  ASSERT_EQ(parsed.ok(), c.ok) << (parsed ? format_utc(*parsed) : parsed.error());
  EXPECT_EQ(parsed ? format_utc(*parsed) : parsed.error(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LenientParse,
    ::testing::Values(
        ParseCase{"2025-12-31T23:59:59+01:00", "2025-12-31T22:59:59Z", true},
        ParseCase{"2025-12-31 23:59:59 utc", "2025-12-31T23:59:59Z", true},
        ParseCase{"2025-12-31 23:59:59UTC", "2025-12-31T23:59:59Z", true},
        ParseCase{"2025-12-31t23:59:59z", "2025-12-31T23:59:59Z", true},
        ParseCase{"2025-12-31T23:59:59 +0100", "2025-12-31T22:59:59Z", true},
        ParseCase{"2025-12-31T23:59:59-01 30", "2026-01-01T01:29:59Z", true},
        ParseCase{"  2025-12-31T23:59:59.5Z  ", "2025-12-31T23:59:59.500Z", true},
        ParseCase{"2025-1-2T3:4:5Z", "2025-01-02T03:04:05Z", true},
        ParseCase{"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", true},
        ParseCase{"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z", true},
        ParseCase{"2025-12-31T23:59:59", "premature end of input", false},
        ParseCase{"2025-12-31T23:59:59   ", "premature end of input", false},
        ParseCase{"", "premature end of input", false},
        ParseCase{"2025-12-31T23:59:59Z x", "trailing input", false},
        ParseCase{"2025-12-31T23:59:59+25:00", "input is out of range", false},
        ParseCase{"2016-12-31 23:59:60 UTC", "2017-01-01T00:00:00Z", true},
        ParseCase{"+10000-01-01T00:00:00Z", "input is out of range", false},
        ParseCase{"-0001-01-01T00:00:00Z", "input is out of range", false},
        ParseCase{"+99999999999999999999-01-01T00:00:00Z", "input is out of range", false},
        ParseCase{"2025-13-31T23:59:59Z", "input is out of range", false},
        ParseCase{"2025-02-30T23:59:59Z", "no possible date and time matching input", false},
        ParseCase{"10000-01-01T00:00:00Z", "input contains invalid characters", false},
        ParseCase{"2025-12-31T23:59:59 GMT", "input contains invalid characters", false},
        ParseCase{"2025-12-31X23:59:59Z", "input contains invalid characters", false}));

// The fraction is written with 3, 6 or 9 digits, whichever is the fewest that is exact.
// 250'000'000 ns needs 3 (.250), 1'000 needs 6, 100 needs 9, and zero nanoseconds writes no
// fraction.
TEST(FormatUtc, FractionUsesFewestExactDigitGroups) {
  const struct {
    std::uint32_t nanos;
    const char* text;
  } cases[] = {
      {0, "2025-06-01T08:00:00Z"},
      {250'000'000, "2025-06-01T08:00:00.250Z"},
      {1'000, "2025-06-01T08:00:00.000001Z"},
      {100, "2025-06-01T08:00:00.000000100Z"},
      {345'678'900, "2025-06-01T08:00:00.345678900Z"},
      {999'999'999, "2025-06-01T08:00:00.999999999Z"},
  };
  // The base comes from parsing, so only its seconds are reused and the nanos are set by each
  // case.
  const UtcTime base = *parse_rfc3339("2025-06-01T08:00:00Z");
  for (const auto& c : cases) {
    EXPECT_EQ(format_utc(UtcTime{base.seconds, c.nanos}), c.text);
  }
}

// One second on either side of the four-digit range forces the sign: -0001 before year zero and
// +10000 after 9999.
TEST(FormatUtc, YearsOutsideFourDigitsCarryTheirSign) {
  const UtcTime year_zero = *parse_rfc3339("0000-01-01T00:00:00Z");
  const UtcTime last = *parse_rfc3339("9999-12-31T23:59:59Z");
  EXPECT_EQ(format_utc(add_seconds(year_zero, -1)), "-0001-12-31T23:59:59Z");
  EXPECT_EQ(format_utc(add_seconds(last, 1)), "+10000-01-01T00:00:00Z");
}

// Each text must survive both directions: formatting the parsed value gives the same text, and
// parsing that text gives the same value.
TEST(FormatUtc, ReadsBackToTheSameInstant) {
  for (const char* text : {"1970-01-01T00:00:00Z", "1600-02-29T12:34:56.789Z",
                           "2000-02-29T23:59:59.000000001Z", "2100-03-01T00:00:00.000123Z"}) {
    auto parsed = parse_rfc3339(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(format_utc(*parsed), text);
    EXPECT_EQ(*parse_rfc3339(format_utc(*parsed)), *parsed);
  }
}

// Monday is 0 and Sunday is 6. 1970-01-01 was a Thursday, so it gives 3. The second before it
// gives 2, which checks that negative seconds count back to the previous day.
TEST(UtcWeekday, CountsFromMonday) {
  EXPECT_EQ(utc_weekday(*parse_rfc3339("1970-01-01T00:00:00Z")), 3);
  EXPECT_EQ(utc_weekday(*parse_rfc3339("1969-12-31T23:59:59Z")), 2);
  EXPECT_EQ(utc_weekday(*parse_rfc3339("2025-06-01T23:59:59Z")), 6);
  EXPECT_EQ(utc_weekday(*parse_rfc3339("2025-06-02T00:00:00Z")), 0);
  EXPECT_EQ(utc_weekday(*parse_rfc3339("0000-01-01T00:00:00Z")), 5);
}

// Only seconds move and nanos stay at 7. A sum past INT64_MAX stops at INT64_MAX instead of
// wrapping.
TEST(AddSeconds, KeepsNanosAndSaturates) {
  const UtcTime t{100, 7};
  EXPECT_EQ(add_seconds(t, 86'400), (UtcTime{86'500, 7}));
  EXPECT_EQ(add_seconds(t, -200), (UtcTime{-100, 7}));
  EXPECT_EQ(add_seconds(UtcTime{INT64_MAX - 1, 0}, 5).seconds, INT64_MAX);
}

// Only loose bounds are checked, since the clock value is unknown; nanos must stay below one
// second.
TEST(UtcNow, IsAPlausibleInstant) {
  const UtcTime now = utc_now();
  EXPECT_LT(now.nanos, 1'000'000'000u);
  EXPECT_GT(now, *parse_rfc3339("2024-01-01T00:00:00Z"));
  EXPECT_LT(now, *parse_rfc3339("9999-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace q7
