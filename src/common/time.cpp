/*
 * Reads date-time texts into a UTC instant, writes an instant back as RFC 3339 text, and does
 * small arithmetic on instants. Both parsers move a Scanner cursor through the text field by field
 * and range-check each field as it is read. They collect the values in Fields and hand them to
 * to_utc, which checks the calendar, applies the zone offset and keeps the UTC result within years
 * 0 to 9999. Every failure carries one of five fixed message texts. Day counts use
 * era-of-400-years civil arithmetic in both directions.
 */
#include "common/time.h"

#include <chrono>
#include <limits>
#include <optional>

namespace q7 {
namespace {

// The date-time parser's messages; the page and the logs show them as they are.
constexpr const char* kOutOfRange = "input is out of range";
// This message is for a field set that passes every range check but names a day the month lacks,
// such as 2023-02-30.
constexpr const char* kImpossible = "no possible date and time matching input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";

constexpr std::int64_t kSecondsPerDay = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date (any year).
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so January and February belong to the previous year and the leap
  // day falls at a year's end. Example: 1970-01-01 gives year 1969, era 4, year_of_era 369 and
  // day_of_year 306, so 584388 + 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  // Floor division for negative years: year -1 gives (-1 - 399) / 400 = -1.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // March has index 0 and gives day 0. February has index 11 and gives (153 * 11 + 2) / 5 = 337,
  // before day - 1 is added.
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + static_cast<std::int64_t>(day_of_era) - 719'468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr CivilDate civil_from_days(std::int64_t days) {
  // This shifts the epoch to 0000-03-01, so the inverse works in the same March-based eras.
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146'097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  // The March-based month index maps back to 1..12. January and February move to the following
  // year.
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year =
      static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

constexpr bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr unsigned days_in_month(std::int64_t year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The range is 0000-01-01T00:00:00Z through 9999-12-31T23:59:59Z. to_utc refuses any instant
// outside it.
constexpr std::int64_t kMinSeconds = days_from_civil(0, 1, 1) * kSecondsPerDay;
constexpr std::int64_t kMaxSeconds = days_from_civil(9999, 12, 31) * kSecondsPerDay + 86'399;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The fields a date-time text names, before they are checked against the calendar.
struct Fields {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  std::uint32_t nanos = 0;
  std::int64_t offset_seconds = 0;
};

// A cursor over the text; every scan either advances it or names the fault.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : rest_(text) {}

  std::string_view rest() const { return rest_; }
  bool at_end() const { return rest_.empty(); }
  void skip_blanks() {
    while (!rest_.empty() && is_blank(rest_.front())) rest_.remove_prefix(1);
  }

  // From min to max digits; fewer than min is a fault.
  Result<std::int64_t> number(std::size_t min, std::size_t max) {
    // Text shorter than `min` is an early end. Text that is long enough but has too few digits is
    // an invalid character.
    if (rest_.size() < min) return make_error(kTooShort);
    std::int64_t value = 0;
    std::size_t count = 0;
    while (count < max && count < rest_.size() && is_digit(rest_[count])) {
      const int digit = rest_[count] - '0';
      // This guard matters for the lenient signed year, which has no digit limit: an unbounded
      // digit run fails here instead of overflowing.
      if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
        return make_error(kOutOfRange);
      }
      value = value * 10 + digit;
      ++count;
    }
    if (count < min) return make_error(kInvalid);
    rest_.remove_prefix(count);
    return value;
  }

  Result<void> literal(char expected) {
    if (rest_.empty()) return make_error(kTooShort);
    if (rest_.front() != expected) return make_error(kInvalid);
    rest_.remove_prefix(1);
    return success();
  }

  // The separator of date and time: T in either case or one blank.
  Result<void> date_time_separator() {
    if (rest_.empty()) return make_error(kTooShort);
    const char c = rest_.front();
    if (c != 'T' && c != 't' && c != ' ') return make_error(kInvalid);
    rest_.remove_prefix(1);
    return success();
  }

  // An optional fraction: at most nine digits count, any further ones are dropped.
  Result<void> fraction(std::uint32_t& nanos) {
    if (rest_.empty() || rest_.front() != '.') return success();
    rest_.remove_prefix(1);
    if (rest_.empty()) return make_error(kTooShort);
    if (!is_digit(rest_.front())) return make_error(kInvalid);
    std::uint32_t value = 0;
    int digits = 0;
    while (!rest_.empty() && is_digit(rest_.front())) {
      // Digits past the ninth are consumed and ignored, so the fraction is truncated, not rounded.
      if (digits < 9) {
        value = value * 10 + static_cast<std::uint32_t>(rest_.front() - '0');
        ++digits;
      }
      rest_.remove_prefix(1);
    }
    // The value is scaled to nanoseconds: ".5" reads 5 with one digit, which becomes 500000000.
    for (; digits < 9; ++digits) value *= 10;
    nanos = value;
    return success();
  }

  // "Z", or a sign, two digits of hours, the separator and two digits of minutes.
  // The strict form wants exactly one colon between them; the lenient one takes any
  // run of colons and blanks, also none.
  Result<std::int64_t> zone_offset(bool lenient) {
    if (rest_.empty()) return make_error(kTooShort);
    if (rest_.front() == 'Z' || rest_.front() == 'z') {
      rest_.remove_prefix(1);
      return std::int64_t{0};
    }
    bool negative = false;
    // The Unicode minus sign is accepted as a negative sign alongside '-'.
    constexpr std::string_view kMinusSign = "\xE2\x88\x92";  // U+2212
    if (rest_.front() == '+') {
      rest_.remove_prefix(1);
    } else if (rest_.front() == '-') {
      negative = true;
      rest_.remove_prefix(1);
    } else if (rest_.starts_with(kMinusSign)) {
      negative = true;
      rest_.remove_prefix(kMinusSign.size());
    } else {
      return make_error(kInvalid);
    }
    // The hours are not range-checked here, so 00 to 99 pass. to_utc refuses any offset of a whole
    // day or more.
    auto hours = two_digits();
    if (!hours) return make_error(hours.error());
    if (lenient) {
      while (!rest_.empty() && (rest_.front() == ':' || is_blank(rest_.front()))) {
        rest_.remove_prefix(1);
      }
    } else if (auto colon = literal(':'); !colon) {
      return make_error(colon.error());
    }
    if (rest_.size() < 2) return make_error(kTooShort);
    if (!is_digit(rest_[0]) || !is_digit(rest_[1])) return make_error(kInvalid);
    // A first minute digit of 6 to 9 is refused, which keeps the minutes within 00 to 59.
    if (rest_[0] >= '6') return make_error(kOutOfRange);
    const std::int64_t minutes = (rest_[0] - '0') * 10 + (rest_[1] - '0');
    rest_.remove_prefix(2);
    // Example: "-05:30" gives 5 * 3600 + 30 * 60 = 19800, returned as -19800.
    const std::int64_t total = *hours * 3600 + minutes * 60;
    return negative ? -total : total;
  }

 private:
  Result<std::int64_t> two_digits() {
    if (rest_.size() < 2) return make_error(kTooShort);
    if (!is_digit(rest_[0]) || !is_digit(rest_[1])) return make_error(kInvalid);
    const std::int64_t value = (rest_[0] - '0') * 10 + (rest_[1] - '0');
    rest_.remove_prefix(2);
    return value;
  }

  std::string_view rest_;
};

// Checks each field's own range as it is read, as the parser does.
Result<void> check_field(std::int64_t value, std::int64_t low, std::int64_t high) {
  if (value < low || value > high) return make_error(kOutOfRange);
  return success();
}

// Returns the expression's error from the enclosing function. The do-while wrapper lets the macro
// stand as one statement.
#define Q7_TRY(expr)                                              \
  do {                                                            \
    auto q7_try_result = (expr);                                  \
    if (!q7_try_result) return make_error(q7_try_result.error()); \
  } while (false)

// Like Q7_TRY, but on success it stores the value in `target`.
#define Q7_ASSIGN(target, expr)                                   \
  do {                                                            \
    auto q7_try_result = (expr);                                  \
    if (!q7_try_result) return make_error(q7_try_result.error()); \
    (target) = *q7_try_result;                                    \
  } while (false)

// Builds the instant from checked fields; a date that the calendar lacks or a UTC year
// outside 0..9999 is refused. A leap second (second 60) counts as the first second of
// the next minute, as a POSIX clock shows it: the instant type has no 61st second.
Result<UtcTime> to_utc(const Fields& f) {
  // February uses the parsed year's leap rule, so 2024-02-29 passes and 2023-02-29 is refused.
  if (f.day > days_in_month(f.year, static_cast<unsigned>(f.month))) {
    return make_error(kImpossible);
  }
  if (f.offset_seconds <= -kSecondsPerDay || f.offset_seconds >= kSecondsPerDay) {
    return make_error(kOutOfRange);
  }
  // Years far outside the range are refused before the arithmetic can overflow.
  if (f.year < -1 || f.year > 10'000) return make_error(kOutOfRange);
  const std::int64_t local =
      days_from_civil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) *
          kSecondsPerDay +
      f.hour * 3600 + f.minute * 60 + f.second;
  // The offset is subtracted: 12:00+02:00 is 10:00 UTC.
  const std::int64_t utc = local - f.offset_seconds;
  if (utc < kMinSeconds || utc > kMaxSeconds) return make_error(kOutOfRange);
  return UtcTime{utc, f.nanos};
}

// Zero-pads on the left to `width`. A longer value is written whole, not cut.
void append_padded(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

// The strict form needs exactly four year digits, two digits for every other field, no blanks and
// a zone. Example: "2024-03-05T10:00:00.25+01:00" becomes 09:00:00Z with nanos 250000000.
Result<UtcTime> parse_rfc3339(std::string_view text) {
  Scanner in(text);
  Fields f;
  Q7_ASSIGN(f.year, in.number(4, 4));
  Q7_TRY(in.literal('-'));
  Q7_ASSIGN(f.month, in.number(2, 2));
  Q7_TRY(check_field(f.month, 1, 12));
  Q7_TRY(in.literal('-'));
  Q7_ASSIGN(f.day, in.number(2, 2));
  Q7_TRY(check_field(f.day, 1, 31));
  Q7_TRY(in.date_time_separator());
  Q7_ASSIGN(f.hour, in.number(2, 2));
  Q7_TRY(check_field(f.hour, 0, 23));
  Q7_TRY(in.literal(':'));
  Q7_ASSIGN(f.minute, in.number(2, 2));
  Q7_TRY(check_field(f.minute, 0, 59));
  Q7_TRY(in.literal(':'));
  Q7_ASSIGN(f.second, in.number(2, 2));
  Q7_TRY(check_field(f.second, 0, 60));
  Q7_TRY(in.fraction(f.nanos));
  Q7_ASSIGN(f.offset_seconds, in.zone_offset(/*lenient=*/false));
  // Any text after the zone is trailing input.
  if (!in.at_end()) return make_error(kTooLong);
  return to_utc(f);
}

// The lenient form allows blanks around the separators, one- or two-digit fields, "UTC" as a zone,
// and offsets written without a colon.
Result<UtcTime> parse_lenient_datetime(std::string_view text) {
  Scanner in(text);
  Fields f;
  // Year: up to four digits, or a sign and any number of them.
  in.skip_blanks();
  // A signed year may have any number of digits, and to_utc refuses it outside -1..10000.
  if (!in.at_end() && (in.rest().front() == '+' || in.rest().front() == '-')) {
    const bool negative = in.rest().front() == '-';
    in = Scanner(in.rest().substr(1));
    Q7_ASSIGN(f.year, in.number(1, std::numeric_limits<std::size_t>::max()));
    if (negative) f.year = -f.year;
  } else {
    // An unsigned year of up to four digits is taken as written, so "24" is year 24.
    Q7_ASSIGN(f.year, in.number(1, 4));
  }
  in.skip_blanks();
  Q7_TRY(in.literal('-'));
  in.skip_blanks();
  Q7_ASSIGN(f.month, in.number(1, 2));
  Q7_TRY(check_field(f.month, 1, 12));
  in.skip_blanks();
  Q7_TRY(in.literal('-'));
  in.skip_blanks();
  Q7_ASSIGN(f.day, in.number(1, 2));
  Q7_TRY(check_field(f.day, 1, 31));
  Q7_TRY(in.date_time_separator());
  in.skip_blanks();
  Q7_ASSIGN(f.hour, in.number(1, 2));
  Q7_TRY(check_field(f.hour, 0, 23));
  in.skip_blanks();
  Q7_TRY(in.literal(':'));
  in.skip_blanks();
  Q7_ASSIGN(f.minute, in.number(1, 2));
  Q7_TRY(check_field(f.minute, 0, 59));
  in.skip_blanks();
  Q7_TRY(in.literal(':'));
  in.skip_blanks();
  Q7_ASSIGN(f.second, in.number(1, 2));
  Q7_TRY(check_field(f.second, 0, 60));
  Q7_TRY(in.fraction(f.nanos));
  in.skip_blanks();
  const std::string_view rest = in.rest();
  // "UTC" in any case means a zero offset. The 0x20 bit lowercases an ASCII letter before the
  // comparison.
  if (rest.size() >= 3 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 't' &&
      (rest[2] | 0x20) == 'c') {
    in = Scanner(rest.substr(3));
    f.offset_seconds = 0;
  } else {
    // Otherwise the zone is Z or a numeric offset such as "+0530" or "+05 : 30". A missing zone
    // fails as an early end.
    Q7_ASSIGN(f.offset_seconds, in.zone_offset(/*lenient=*/true));
  }
  in.skip_blanks();
  if (!in.at_end()) return make_error(kTooLong);
  return to_utc(f);
}

#undef Q7_TRY
#undef Q7_ASSIGN

std::string format_utc(UtcTime time) {
  // Floor division, so times before 1970 land on the right day.
  std::int64_t days = time.seconds / kSecondsPerDay;
  // Example: seconds = -1 gives days 0 and remainder -1, corrected to day -1 and second 86399,
  // which is 1969-12-31T23:59:59Z.
  std::int64_t second_of_day = time.seconds % kSecondsPerDay;
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  std::string out;
  out.reserve(32);
  // A negative year is written with '-' and a year above 9999 with '+'. Both are padded to at
  // least four digits.
  if (date.year < 0) {
    out += '-';
    append_padded(out, -date.year, 4);
  } else {
    if (date.year > 9999) out += '+';
    append_padded(out, date.year, 4);
  }
  out += '-';
  append_padded(out, date.month, 2);
  out += '-';
  append_padded(out, date.day, 2);
  out += 'T';
  append_padded(out, second_of_day / 3600, 2);
  out += ':';
  append_padded(out, second_of_day / 60 % 60, 2);
  out += ':';
  append_padded(out, second_of_day % 60, 2);
  // The modulo keeps an out-of-range nanos value from writing more than nine digits.
  const std::uint32_t nanos = time.nanos % 1'000'000'000;
  if (nanos != 0) {
    out += '.';
    // The fraction uses the fewest digits in steps of three: 250000000 becomes ".250", 1000
    // becomes ".000001" and 1 becomes ".000000001".
    if (nanos % 1'000'000 == 0) {
      append_padded(out, nanos / 1'000'000, 3);
    } else if (nanos % 1'000 == 0) {
      append_padded(out, nanos / 1'000, 6);
    } else {
      append_padded(out, nanos, 9);
    }
  }
  out += 'Z';
  return out;
}

UtcTime utc_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  std::int64_t seconds = nanos / 1'000'000'000;
  std::int64_t rest = nanos % 1'000'000'000;
  // Before 1970 the count is negative, so the remainder is moved into 0..999999999 by borrowing a
  // second.
  if (rest < 0) {
    rest += 1'000'000'000;
    --seconds;
  }
  return UtcTime{seconds, static_cast<std::uint32_t>(rest)};
}

UtcTime add_seconds(UtcTime time, std::int64_t seconds) {
  std::int64_t sum = 0;
  // The sum saturates at the int64 limits instead of wrapping.
  if (__builtin_add_overflow(time.seconds, seconds, &sum)) {
    sum = seconds > 0 ? std::numeric_limits<std::int64_t>::max()
                      : std::numeric_limits<std::int64_t>::min();
  }
  return UtcTime{sum, time.nanos};
}

int utc_weekday(UtcTime time) {
  std::int64_t days = time.seconds / kSecondsPerDay;
  if (time.seconds % kSecondsPerDay < 0) --days;
  // 1970-01-01 was a Thursday (3 with Monday = 0).
  const std::int64_t weekday = (days + 3) % 7;
  return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

}  // namespace q7
