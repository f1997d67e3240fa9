#pragma once
// The framework's own extensions: window operations and events for the page, and
// the two opening commands within their scopes.
#include "framework/extension.h"

namespace q7::fw {

// "plugin:window|*" on the calling window (physical pixels).
Extension make_window_extension();
// "plugin:event|listen|unlisten|emit|emit_to".
Extension make_event_extension();
// "plugin:opener|open_url" within the OpenerScope registered in the state registry;
// also hands clicks on external links in the page to it.
Extension make_opener_extension();
// "plugin:shell|open" within the ShellOpenScope registered in the state registry.
Extension make_shell_extension();

// Event names the page may use: letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(const std::string& name);

}  // namespace q7::fw
