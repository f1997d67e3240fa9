#pragma once
#include "common/result.h"
#include "framework/app_handle.h"

namespace q7 {

// The set-up hook: runs once on the main thread when the loop is ready and the
// hidden `popup` window exists. An error is fatal ("Failed to setup app: ").
Result<void> setup_app(fw::AppHandle& app);

}  // namespace q7
