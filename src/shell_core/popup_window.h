#pragma once
// The one window, `popup`: look-up, the show/hide toggle behind the hotkey and the
// tray, and hiding it when the page asks with "close-window".
#include <memory>

#include "common/json.h"
#include "framework/app_handle.h"

namespace q7 {

inline constexpr const char* kPopupLabel = "popup";

// Looked up anew on every call; null when there is no such window.
std::shared_ptr<fw::Window> get_popup_window(fw::AppHandle& app);

// Visible: hide. Hidden, or visibility unknown: show, focus, emit "window-restored".
// Every failure is ignored, silently; later steps still run. With `keys_follow` (a
// call from the keyboard or a tray click, after which the user types at once) the
// keys typed from the call on go to the shown window.
void toggle_popup(fw::AppHandle& app, bool keys_follow = false);

// Registers a listener for "close-window" that hides `window`; it may run on any
// thread and ignores the payload. The listener holds the window handle.
fw::ListenerId listen_close_window(fw::AppHandle& app, std::shared_ptr<fw::Window> window);

// The listener's body: hides the window, a failure ignored.
void hide_popup_on_close_window(fw::Window& window, const Json& payload);
// Single-use form: hides the window, then lets go of the handle.
void hide_popup_on_close_window_once(std::shared_ptr<fw::Window> window, const Json& payload);

}  // namespace q7
