#include "shell_core/popup_window.h"

#include "platform/keyboard_hold.h"
#include "shell_core/shell_events.h"

namespace q7 {

std::shared_ptr<fw::Window> get_popup_window(fw::AppHandle& app) {
  return app.get_window(kPopupLabel);
}

void toggle_popup(fw::AppHandle& app, bool keys_follow) {
  auto window = get_popup_window(app);
  if (!window) return;
  auto hold = app.state<platform::KeyboardHold>();
  auto visible = window->is_visible();
  if (visible && *visible) {
    if (hold) hold->release(nullptr);  // a show pressed away at once: nothing to hand over
    (void)window->hide();
    return;
  }
  // Keys typed from the call on go to the window, however soon they follow: the
  // window manager gives it the focus only a little later.
  if (keys_follow && hold && hold->hold()) window->take_held_keys(hold);
  // Each step runs whatever the previous one reported: a failed show must not keep
  // the page from hearing that it may be on screen again.
  (void)window->show();
  (void)window->set_focus();
  (void)events::emit_window_restored(app);
}

fw::ListenerId listen_close_window(fw::AppHandle& app, std::shared_ptr<fw::Window> window) {
  return app.listen(events::kCloseWindow, [window = std::move(window)](const Json& payload) {
    hide_popup_on_close_window(*window, payload);
  });
}

void hide_popup_on_close_window(fw::Window& window, const Json& /*payload*/) {
  (void)window.hide();
}

void hide_popup_on_close_window_once(std::shared_ptr<fw::Window> window, const Json& payload) {
  if (!window) return;
  hide_popup_on_close_window(*window, payload);
  window.reset();
}

}  // namespace q7
