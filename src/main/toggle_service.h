#pragma once
// `--toggle` for desktops that let no program take a global key: the running program
// owns its identifier's name on the session bus and toggles its popup when called;
// a second start with `--toggle` calls it.
#include <string>

#include "framework/app_handle.h"

namespace q7 {

// Owns `bus_name` for as long as the process runs. A second plain start finds the
// name taken and runs on without it, as before.
void offer_toggle_on_session_bus(fw::AppHandle& app, const std::string& bus_name);

enum class ToggleOutcome { Toggled, NoneRunning };
// Asks the running program to toggle its popup; NoneRunning also when there is no bus.
ToggleOutcome toggle_running_program(const std::string& bus_name);

}  // namespace q7
