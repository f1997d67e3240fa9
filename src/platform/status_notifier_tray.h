#pragma once
// The tray icon as a StatusNotifierItem on the session bus, its menu exported over
// com.canonical.dbusmenu. Calls from the bus are handled on the main thread.
#include <memory>

#include "platform/tray.h"

namespace q7::platform {

// With no session bus or no tray host the icon is simply not shown; the item
// registers with a watcher whenever one appears.
std::shared_ptr<TrayService> make_status_notifier_tray();

}  // namespace q7::platform
