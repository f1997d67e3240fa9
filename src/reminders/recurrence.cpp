/*
 * Moves a recurring reminder on by whole days added on the UTC time line, so local clock changes
 * and month lengths play no part.
 */
#include "reminders/recurrence.h"

#include <cstdint>
#include <string_view>

namespace q7 {
namespace {

constexpr std::int64_t kDay = 86'400;

bool is_weekend(UtcTime time) {
  return utc_weekday(time) >= 5;  // Saturday, Sunday
}

}  // namespace

std::optional<UtcTime> next_fire_time(const RecurrenceRule& rule, UtcTime previous) {
  // Fixed steps on the UTC time line; frequencies are compared exactly.
  const std::string_view frequency = rule.frequency;
  if (frequency == "daily") return add_seconds(previous, kDay);
  if (frequency == "weekly") return add_seconds(previous, 7 * kDay);
  if (frequency == "biweekly") return add_seconds(previous, 14 * kDay);
  // Monthly is a fixed 30 days: a fire time on day 1 of a 31-day month moves to day 31 of that
  // same month.
  if (frequency == "monthly") return add_seconds(previous, 30 * kDay);
  if (frequency == "weekdays") {
    // From Friday the first step lands on Saturday, and the loop then passes Saturday and Sunday
    // to land on Monday.
    UtcTime next = add_seconds(previous, kDay);
    while (is_weekend(next)) next = add_seconds(next, kDay);
    return next;
  }
  // Any other frequency, including one differing only in letter case, gives no next time.
  return std::nullopt;
}

}  // namespace q7
