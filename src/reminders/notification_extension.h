#pragma once
#include "framework/extension.h"

namespace q7 {

// The desktop-notifications extension ("plugin:notification|*").
fw::Extension make_notification_extension();

}  // namespace q7
