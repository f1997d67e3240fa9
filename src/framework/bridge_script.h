#pragma once
#include <string>
#include <vector>

namespace q7::fw {

// The page-side bridge `window.__Q7_SHELL__` for pages of our origin, followed by the
// extensions' page scripts. The token ties messages to the injected bridge. With
// console_to_stdout the page's console lines are sent to the "q7console" channel.
std::string bridge_script(const std::string& token,
                          const std::vector<std::string>& extension_scripts,
                          bool console_to_stdout = false);

// The function body that delivers one event to the page: arguments `event` (the name)
// and `payload` (JSON text), never spliced into the script.
const char* event_delivery_body();

}  // namespace q7::fw
