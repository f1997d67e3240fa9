#pragma once
// One point-in-time type for the shell: UTC, nanosecond precision, years 0 to 9999.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace q7 {

struct UtcTime {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z; negative before it
  std::uint32_t nanos = 0;   // 0 .. 999'999'999
  auto operator<=>(const UtcTime&) const = default;
};

// Strict RFC 3339 (the reminder's fire_date); the error is the parser's message.
Result<UtcTime> parse_rfc3339(std::string_view text);
// Lenient form used by a recurrence's endDate.
Result<UtcTime> parse_lenient_datetime(std::string_view text);
// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]Z", with the fewest fraction digits.
std::string format_utc(UtcTime time);
UtcTime utc_now();
UtcTime add_seconds(UtcTime time, std::int64_t seconds);
// 0 = Monday ... 6 = Sunday, by the UTC calendar date.
int utc_weekday(UtcTime time);

}  // namespace q7
