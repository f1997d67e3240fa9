#pragma once
// What the shell sees of the framework: the window, events, shared state and exit.
// The GTK application implements it; tests use the fakes in tests/fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "framework/state_registry.h"
#include "platform/keyboard_hold.h"

namespace q7::fw {

// Operations on one window. Every call may come from any thread; the GTK
// implementation carries it out on the main thread and reports its outcome.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  // Shown and not minimised: on screen as far as the window manager says.
  virtual Result<bool> is_visible() = 0;
  virtual Result<void> show() = 0;  // also de-iconifies
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> minimize() = 0;
  // Runs a script in the window's page; fails when it cannot be handed to the page.
  // `done`, when given, hears later on the main thread whether the script ran to its
  // end or threw (only for a script that was handed over).
  using ScriptDone = std::function<void(Result<void> outcome)>;
  virtual Result<void> eval(const std::string& script, ScriptDone done = nullptr) = 0;
  // Right after a show: the keys `hold` keeps go to the window once it has the
  // keyboard focus (or after a short while without it), in order, before any typed
  // later. A window that can't take them lets the hold go at once.
  virtual void take_held_keys(std::shared_ptr<platform::KeyboardHold> hold) {
    if (hold) hold->release(nullptr);
  }
};

// The framework's own event to the page (payload null) each time a window gains the
// keyboard focus; the page's focus sync follows it beside its own focus event.
inline constexpr const char* kWindowFocusEvent = "window-focus";

using ListenerId = std::uint64_t;
using EventHandler = std::function<void(const Json& payload)>;

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Looked up anew on every call; null when there is no such window.
  virtual std::shared_ptr<Window> get_window(const std::string& label) = 0;
  // Emits to every page listener. Callable from any thread; events keep the order
  // in which they were emitted.
  virtual Result<void> emit(const std::string& event, const OrderedJson& payload) = 0;
  // Native listener for an event the page emits. The handler may run on any thread.
  virtual ListenerId listen(const std::string& event, EventHandler handler) = 0;
  virtual void unlisten(ListenerId id) = 0;
  // Ends the event loop; the process exits with the code.
  virtual void exit(int code) = 0;
  // Runs work on the main (event-loop) thread, in order.
  virtual void run_on_main(std::function<void()> work) = 0;
  // Shared state and platform services (each service is registered under its
  // interface type by the extension that owns it; tests register fakes).
  virtual StateRegistry& states() = 0;
  // A handle of its own for a thread or a listener that outlives the call.
  virtual std::shared_ptr<AppHandle> handle() = 0;

  template <class T>
  std::shared_ptr<T> state() {
    return states().get<T>();
  }
};

}  // namespace q7::fw
