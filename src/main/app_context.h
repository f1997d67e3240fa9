#pragma once
#include "framework/context.h"

namespace q7 {

// The program's identifier: also its name on the session bus.
inline constexpr const char* kAppIdentifier = "com.orvelmark.q7tasks";

// The fixed application context. Reads nothing and cannot fail.
fw::AppContext build_app_context();

}  // namespace q7
