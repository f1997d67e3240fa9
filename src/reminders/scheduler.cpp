#include "reminders/scheduler.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include "common/log.h"
#include "reminders/scheduler_tick.h"
#include "shell_core/app_state.h"

namespace q7 {
namespace {

constexpr auto kTickInterval = std::chrono::seconds(10);

// Stands in for a missing service so a tick still runs and logs the failure.
class MissingNotifier : public platform::Notifier {
 public:
  Result<void> show(const std::string&, const std::string&) override {
    return make_error("notifications are not available");
  }
};
class SilentSound : public platform::Sound {
 public:
  void play_notification_sound() override {}
};

[[noreturn]] void run_reminder_scheduler(std::shared_ptr<fw::AppHandle> app) {
  std::uint64_t tick_number = 0;
  MissingNotifier missing_notifier;
  SilentSound silent_sound;
  for (;;) {
    // Sleep first, and after the tick's work: a long tick delays the next one.
    std::this_thread::sleep_for(kTickInterval);
    ++tick_number;
    const UtcTime tick_time = utc_now();
    try {
      auto state = app->state<AppState>();
      if (!state) continue;
      auto notifier = app->state<platform::Notifier>();
      auto sound = app->state<platform::Sound>();
      run_scheduler_tick(*state, tick_number, tick_time,
                         TickServices{notifier ? *notifier : missing_notifier,
                                      sound ? *sound : silent_sound, *app});
    } catch (const std::exception& e) {
      // The thread must outlive any one failure; the next tick tries again.
      log_error_line(std::string("[Scheduler] Check failed: ") + e.what());
    } catch (...) {
      log_error_line("[Scheduler] Check failed");
    }
  }
}

}  // namespace

Result<void> start_reminder_scheduler(std::shared_ptr<fw::AppHandle> app) {
  log_line("Starting reminder scheduler...");
  try {
    std::thread(run_reminder_scheduler, std::move(app)).detach();
  } catch (const std::system_error& e) {
    return make_error(e.what());
  }
  return success();
}

}  // namespace q7
