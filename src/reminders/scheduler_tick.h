#pragma once
// One check of the reminder store: fires what is due at the tick time, then moves
// recurring reminders on and removes finished ones. The scheduler thread calls it
// every 10 seconds; it takes its clock and services as arguments.
#include <cstddef>
#include <cstdint>

#include "common/time.h"
#include "framework/app_handle.h"
#include "platform/notifier.h"
#include "platform/sound.h"
#include "shell_core/app_state.h"

namespace q7 {

inline constexpr const char* kReminderNotificationTitle = "Norrivane Tasks";

struct TickServices {
  platform::Notifier& notifier;
  platform::Sound& sound;
  fw::AppHandle& events;  // emits to the page
};

struct TickOutcome {
  std::size_t total = 0;  // stored reminders when the due ones were collected
  std::size_t due = 0;
};

TickOutcome run_scheduler_tick(AppState& state, std::uint64_t tick_number, UtcTime tick_time,
                               TickServices services);

}  // namespace q7
