// Stand-in until the scheduler lands.
#include "reminders/scheduler.h"

namespace q7 {

Result<void> start_reminder_scheduler(std::shared_ptr<fw::AppHandle>) {
  return success();
}

}  // namespace q7
