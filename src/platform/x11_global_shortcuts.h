#pragma once
// Global shortcuts as key grabs on the X root window, over a connection of our own.
// Key events are read on the thread that runs the default GLib main context (the
// main thread), so handlers run there.
#include <memory>
#include <string>

#include "platform/global_shortcuts.h"

namespace q7::platform {

// `display_name` empty: the DISPLAY of the environment. The connection is opened at
// the first registration, so a process without a display fails only then.
std::shared_ptr<GlobalShortcuts> make_x11_global_shortcuts(std::string display_name = "");

}  // namespace q7::platform
