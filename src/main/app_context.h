#pragma once
#include "framework/context.h"

namespace q7 {

// The fixed application context. Reads nothing and cannot fail.
fw::AppContext build_app_context();

}  // namespace q7
