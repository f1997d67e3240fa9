#include "platform/x11_global_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "common/log.h"

namespace q7::platform {
namespace {

KeySym keysym_for(KeyCode key) {
  auto index = static_cast<int>(key);
  if (key <= KeyCode::KeyZ) return XK_a + index;
  if (key <= KeyCode::Digit9) return XK_0 + (index - static_cast<int>(KeyCode::Digit0));
  if (key <= KeyCode::F12) return XK_F1 + (index - static_cast<int>(KeyCode::F1));
  switch (key) {
    case KeyCode::Space:
      return XK_space;
    case KeyCode::Tab:
      return XK_Tab;
    case KeyCode::Escape:
      return XK_Escape;
    case KeyCode::Enter:
      return XK_Return;
    case KeyCode::Delete:
      return XK_Delete;
    default:
      return XK_BackSpace;
  }
}

// X reports request errors asynchronously through one process-wide handler; grabs
// install this one around an XSync so a refusal is seen at once.
int g_trapped_error = 0;
Display* g_trapped_display = nullptr;
int (*g_previous_handler)(Display*, XErrorEvent*) = nullptr;
int trap_error(Display* display, XErrorEvent* event) {
  // Errors of other connections (the toolkit's) go to their own handler.
  if (display != g_trapped_display) {
    return g_previous_handler != nullptr ? g_previous_handler(display, event) : 0;
  }
  if (g_trapped_error == 0) g_trapped_error = event->error_code;
  return 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    g_trapped_error = 0;
    g_trapped_display = display_;
    previous_ = XSetErrorHandler(trap_error);
    g_previous_handler = previous_;
  }
  ~ErrorTrap() {
    XSetErrorHandler(previous_);
    g_trapped_display = nullptr;
    g_previous_handler = nullptr;
  }
  // Waits for the server's answer to everything sent so far.
  int finish() {
    XSync(display_, False);
    return std::exchange(g_trapped_error, 0);
  }

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

class X11GlobalShortcuts : public GlobalShortcuts {
 public:
  explicit X11GlobalShortcuts(std::string display_name) : display_name_(std::move(display_name)) {}
  ~X11GlobalShortcuts() override {
    if (source_id_ != 0) g_source_remove(source_id_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  bool is_registered(const ParsedHotkey& shortcut) override {
    return registrations_.count(shortcut) != 0;
  }

  Result<void> register_shortcut(const ParsedHotkey& shortcut, ShortcutHandler handler) override {
    if (auto opened = open(); !opened) return opened;
    if (is_registered(shortcut)) {
      return make_error(describe(shortcut) + " is already registered by this application");
    }
    Registration registration{.handler = std::move(handler)};
    if (auto grabbed = grab(shortcut, registration); !grabbed) return grabbed;
    registrations_.emplace(shortcut, std::move(registration));
    return success();
  }

  Result<void> unregister_shortcut(const ParsedHotkey& shortcut) override {
    auto it = registrations_.find(shortcut);
    if (it == registrations_.end()) return make_error(describe(shortcut) + " is not registered");
    ungrab(it->second);
    registrations_.erase(it);
    XFlush(display_);
    return success();
  }

 private:
  struct Registration {
    ShortcutHandler handler;
    ::KeyCode keycode = 0;
    unsigned int modifiers = 0;
    bool held = false;  // pressed and not yet released: repeats are dropped
  };

  Result<void> open() {
    if (display_ != nullptr) return success();
    display_ = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (display_ == nullptr) return make_error("Cannot open the X display");
    // With detectable auto-repeat a held key sends presses only; the release comes
    // once, when the key goes up.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    read_modifier_map();
    source_id_ =
        g_unix_fd_add(ConnectionNumber(display_), G_IO_IN, &X11GlobalShortcuts::on_readable, this);
    return success();
  }

  // Which ModN bits carry Alt, Super and NumLock on this server's keyboard map.
  void read_modifier_map() {
    alt_mask_ = Mod1Mask;
    super_mask_ = Mod4Mask;
    num_lock_mask_ = Mod2Mask;
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (map == nullptr) return;
    auto mask_of = [&](KeySym sym, unsigned int fallback) -> unsigned int {
      ::KeyCode code = XKeysymToKeycode(display_, sym);
      if (code == 0) return fallback;
      for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
          if (map->modifiermap[mod * map->max_keypermod + k] == code) return 1u << mod;
        }
      }
      return fallback;
    };
    alt_mask_ = mask_of(XK_Alt_L, Mod1Mask);
    super_mask_ = mask_of(XK_Super_L, Mod4Mask);
    num_lock_mask_ = mask_of(XK_Num_Lock, 0);
    XFreeModifiermap(map);
  }

  unsigned int x_modifiers(HotkeyModifiers modifiers) const {
    unsigned int mask = 0;
    if (modifiers.has(Modifier::Alt)) mask |= alt_mask_;
    if (modifiers.has(Modifier::Control)) mask |= ControlMask;
    if (modifiers.has(Modifier::Shift)) mask |= ShiftMask;
    if (modifiers.has(Modifier::Super)) mask |= super_mask_;
    return mask;
  }

  // The combination with every state of CapsLock and NumLock, which X counts as
  // modifiers of their own.
  std::vector<unsigned int> lock_variants() const {
    std::vector<unsigned int> variants = {0, LockMask};
    if (num_lock_mask_ != 0) {
      variants.push_back(num_lock_mask_);
      variants.push_back(num_lock_mask_ | LockMask);
    }
    return variants;
  }

  Result<void> grab(const ParsedHotkey& shortcut, Registration& registration) {
    registration.keycode = XKeysymToKeycode(display_, keysym_for(shortcut.key));
    registration.modifiers = x_modifiers(shortcut.modifiers);
    if (registration.keycode == 0) {
      return make_error("No key on this keyboard for " + describe(shortcut));
    }
    Window root = DefaultRootWindow(display_);
    int error = 0;
    {
      ErrorTrap trap(display_);
      for (auto variant : lock_variants()) {
        XGrabKey(display_, registration.keycode, registration.modifiers | variant, root, False,
                 GrabModeAsync, GrabModeAsync);
      }
      error = trap.finish();
    }
    if (error == 0) return success();
    // Part of the variants may be ours now; give them back.
    ungrab(registration);
    if (error == BadAccess) {
      return make_error(describe(shortcut) + " is already registered by another application");
    }
    char text[256] = {};
    XGetErrorText(display_, error, text, sizeof text);
    return make_error("X server refused the key grab: " + std::string(text));
  }

  void ungrab(const Registration& registration) {
    if (registration.keycode == 0) return;
    ErrorTrap trap(display_);
    Window root = DefaultRootWindow(display_);
    for (auto variant : lock_variants()) {
      XUngrabKey(display_, registration.keycode, registration.modifiers | variant, root);
    }
    trap.finish();
  }

  // After a keyboard-map change the key codes and modifier bits may mean other keys.
  void regrab_all() {
    for (auto& [shortcut, registration] : registrations_) ungrab(registration);
    read_modifier_map();
    // A combination that can't be grabbed again is no longer registered.
    for (auto it = registrations_.begin(); it != registrations_.end();) {
      it->second.held = false;
      auto grabbed = grab(it->first, it->second);
      if (grabbed) {
        ++it;
        continue;
      }
      log_error_line("[hotkey] lost after a keyboard-map change: " + grabbed.error());
      it = registrations_.erase(it);
    }
  }

  static gboolean on_readable(gint, GIOCondition, gpointer self) {
    static_cast<X11GlobalShortcuts*>(self)->drain();
    return G_SOURCE_CONTINUE;
  }

  void drain() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      switch (event.type) {
        case KeyPress:
        case KeyRelease:
          on_key(event.xkey);
          break;
        case MappingNotify:
          if (event.xmapping.request == MappingKeyboard ||
              event.xmapping.request == MappingModifier) {
            XRefreshKeyboardMapping(&event.xmapping);
            regrab_all();
          }
          break;
        default:
          break;
      }
    }
  }

  // Without detectable auto-repeat (an old server), a repeat arrives as a release
  // immediately followed by a press of the same key at the same time.
  bool is_repeat_release(const XKeyEvent& release) {
    if (XEventsQueued(display_, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(display_, &next);
    return next.type == KeyPress && next.xkey.keycode == release.keycode &&
           next.xkey.time == release.time;
  }

  void on_key(const XKeyEvent& key) {
    unsigned int relevant = ControlMask | ShiftMask | alt_mask_ | super_mask_;
    unsigned int modifiers = key.state & relevant;
    for (auto& [shortcut, registration] : registrations_) {
      if (registration.keycode != key.keycode || registration.modifiers != modifiers) continue;
      ParsedHotkey fired = shortcut;
      ShortcutHandler handler = registration.handler;  // the handler may unregister it
      if (key.type == KeyPress) {
        if (registration.held) return;
        registration.held = true;
        if (handler) handler(fired, ShortcutState::Pressed);
      } else {
        if (is_repeat_release(key)) return;
        registration.held = false;
        if (handler) handler(fired, ShortcutState::Released);
      }
      return;
    }
    // A release with the modifiers already let go still ends the hold.
    if (key.type == KeyRelease) {
      for (auto& [shortcut, registration] : registrations_) {
        if (registration.keycode != key.keycode || !registration.held) continue;
        if (is_repeat_release(key)) return;
        registration.held = false;
        ParsedHotkey fired = shortcut;
        ShortcutHandler handler = registration.handler;
        if (handler) handler(fired, ShortcutState::Released);
        return;
      }
    }
  }

  std::string display_name_;
  Display* display_ = nullptr;
  guint source_id_ = 0;
  unsigned int alt_mask_ = Mod1Mask;
  unsigned int super_mask_ = Mod4Mask;
  unsigned int num_lock_mask_ = Mod2Mask;
  std::map<ParsedHotkey, Registration> registrations_;
};

}  // namespace

std::shared_ptr<GlobalShortcuts> make_x11_global_shortcuts(std::string display_name) {
  return std::make_shared<X11GlobalShortcuts>(std::move(display_name));
}

}  // namespace q7::platform
