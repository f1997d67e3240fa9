// TEMPORARY, for this test binary only: minimal stand-ins of the shared time and
// record functions until their real implementation is merged. Delete this file then
// (the real ones would clash with it). The strict date parser's error cases are
// tested only against the real parser.
#include <chrono>
#include <cstdio>

#include "common/time.h"
#include "main/records.h"

namespace q7 {
namespace {

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

UtcTime utc_now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return UtcTime{floor_div(ns, 1'000'000'000),
                 static_cast<std::uint32_t>(ns - floor_div(ns, 1'000'000'000) * 1'000'000'000)};
}

UtcTime add_seconds(UtcTime time, std::int64_t seconds) {
  return UtcTime{time.seconds + seconds, time.nanos};
}

int utc_weekday(UtcTime time) {
  const std::int64_t days = floor_div(time.seconds, 86400);
  return static_cast<int>(((days % 7) + 7 + 3) % 7);  // 1970-01-01 was a Thursday
}

std::string format_utc(UtcTime time) {
  const std::int64_t days = floor_div(time.seconds, 86400);
  const std::int64_t rest = time.seconds - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  std::string out = buffer;
  if (time.nanos != 0) {
    char frac[16];
    if (time.nanos % 1'000'000 == 0) {
      std::snprintf(frac, sizeof frac, ".%03u", time.nanos / 1'000'000);
    } else if (time.nanos % 1000 == 0) {
      std::snprintf(frac, sizeof frac, ".%06u", time.nanos / 1000);
    } else {
      std::snprintf(frac, sizeof frac, ".%09u", time.nanos);
    }
    out += frac;
  }
  return out + "Z";
}

// Accepts YYYY-MM-DD(T|t| )HH:MM:SS[.f+](Z|z|+HH:MM|-HH:MM) with plain range checks.
Result<UtcTime> parse_rfc3339(std::string_view text) {
  auto digits = [&](size_t pos, size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, s;
  if (!digits(0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(5, 2, mo) ||
      text[7] != '-' || !digits(8, 2, d) ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(11, 2, h) ||
      text[13] != ':' || !digits(14, 2, mi) || text[16] != ':' || !digits(17, 2, s)) {
    return make_error("input contains invalid characters");
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) {
    return make_error("input is out of range");
  }
  size_t pos = 19;
  std::uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
      ++count, ++pos;
    }
    if (count == 0) return make_error("input contains invalid characters");
    for (; count < 9; ++count) nanos *= 10;
  }
  if (pos >= text.size()) return make_error("premature end of input");
  std::int64_t offset = 0;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    int oh, om;
    if (!digits(pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !digits(pos + 4, 2, om)) {
      return make_error("input contains invalid characters");
    }
    offset = (text[pos] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    pos += 6;
  } else {
    return make_error("input contains invalid characters");
  }
  if (pos != text.size()) return make_error("trailing input");
  const std::int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  return UtcTime{days * 86400 + h * 3600 + mi * 60 + s - offset, nanos};
}

OrderedJson to_json(const RecurrenceRule& rule) {
  OrderedJson out;
  out["frequency"] = rule.frequency;
  out["customDays"] = rule.custom_days ? OrderedJson(*rule.custom_days) : OrderedJson(nullptr);
  out["endDate"] = rule.end_date ? OrderedJson(format_utc(*rule.end_date)) : OrderedJson(nullptr);
  return out;
}

OrderedJson to_json(const ScheduledReminder& reminder) {
  OrderedJson out;
  out["id"] = reminder.id;
  out["taskClientId"] = reminder.task_client_id;
  out["taskText"] = reminder.task_text;
  out["reminderText"] =
      reminder.reminder_text ? OrderedJson(*reminder.reminder_text) : OrderedJson(nullptr);
  out["fireDate"] = format_utc(reminder.fire_date);
  out["recurrence"] = reminder.recurrence ? to_json(*reminder.recurrence) : OrderedJson(nullptr);
  out["createdAt"] = format_utc(reminder.created_at);
  return out;
}

}  // namespace q7
