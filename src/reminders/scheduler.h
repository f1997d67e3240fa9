#pragma once
#include <memory>

#include "common/result.h"
#include "framework/app_handle.h"

namespace q7 {

// Writes the scheduler's start line and starts its detached thread; an error means
// the thread could not be started.
Result<void> start_reminder_scheduler(std::shared_ptr<fw::AppHandle> app);

}  // namespace q7
