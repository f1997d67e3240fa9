#pragma once
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "framework/app_handle.h"

namespace q7 {

// The shell's command dispatcher: every page command that is not the framework's.
Result<Json> dispatch_command(const std::string& name, const Json& args, fw::AppHandle& app);

}  // namespace q7
