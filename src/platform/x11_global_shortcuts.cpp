#include "platform/x11_global_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "common/log.h"
#include "platform/keyboard_hold.h"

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

// A hold that nobody ends gives the keyboard back after this long.
constexpr guint kHoldLimitMs = 3000;

class X11GlobalShortcuts : public GlobalShortcuts, public KeyboardHold {
 public:
  explicit X11GlobalShortcuts(std::string display_name) : display_name_(std::move(display_name)) {}
  ~X11GlobalShortcuts() override {
    if (hold_limit_id_ != 0) g_source_remove(hold_limit_id_);
    if (idle_id_ != 0) g_source_remove(idle_id_);
    if (source_id_ != 0) g_source_remove(source_id_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  bool hold() override {
    if (display_ == nullptr) return false;
    // A hold asked for anew while the last one waits for a key to go up starts over.
    held_.clear();
    pressed_.clear();
    deliver_ = nullptr;
    release_asked_ = false;
    holding_ = true;
    if (hold_limit_id_ == 0)
      hold_limit_id_ = g_timeout_add(kHoldLimitMs, &X11GlobalShortcuts::on_hold_limit, this);
    // Inside a press handler the keyboard is frozen at that press: the grab is
    // taken from it as the handler returns, so no key after it goes elsewhere.
    if (in_press_ || grabbed_) return true;
    grabbed_ = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                             GrabModeAsync, CurrentTime) == GrabSuccess;
    XFlush(display_);
    if (!grabbed_) end_hold();
    return grabbed_;
  }

  bool holding() const override { return holding_; }

  void release(Deliver deliver) override {
    if (!holding_) {
      if (deliver) deliver({});
      return;
    }
    deliver_ = std::move(deliver);
    release_asked_ = true;
    finish_if_free();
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
  // One key grab: a key code with an exact modifier state.
  using Grab = std::pair<::KeyCode, unsigned int>;

  struct Registration {
    ShortcutHandler handler;
    ::KeyCode keycode = 0;
    unsigned int modifiers = 0;
    std::vector<Grab> grabs;  // what the server holds for it
    bool held = false;        // pressed and not yet released: repeats are dropped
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

  // The grabs a combination needs under the current keyboard map.
  std::vector<Grab> grabs_for(::KeyCode keycode, unsigned int modifiers) const {
    std::vector<Grab> grabs;
    for (auto variant : lock_variants()) grabs.emplace_back(keycode, modifiers | variant);
    return grabs;
  }

  // Takes the grabs; the first error the server reports, or 0.
  int take(const std::vector<Grab>& grabs) {
    ErrorTrap trap(display_);
    Window root = DefaultRootWindow(display_);
    // The keyboard freezes at a press until the handler has run (thaw): a hold it
    // asks for then starts at that very press.
    for (auto [keycode, state] : grabs)
      XGrabKey(display_, keycode, state, root, False, GrabModeAsync, GrabModeSync);
    return trap.finish();
  }

  void release_grabs(const std::vector<Grab>& grabs) {
    if (grabs.empty()) return;
    ErrorTrap trap(display_);
    Window root = DefaultRootWindow(display_);
    for (auto [keycode, state] : grabs) XUngrabKey(display_, keycode, state, root);
    trap.finish();
  }

  Result<void> refusal(const ParsedHotkey& shortcut, int error) {
    if (error == BadAccess) {
      return make_error(describe(shortcut) + " is already registered by another application");
    }
    char text[256] = {};
    XGetErrorText(display_, error, text, sizeof text);
    return make_error("X server refused the key grab: " + std::string(text));
  }

  Result<void> grab(const ParsedHotkey& shortcut, Registration& registration) {
    registration.keycode = XKeysymToKeycode(display_, keysym_for(shortcut.key));
    registration.modifiers = x_modifiers(shortcut.modifiers);
    if (registration.keycode == 0) {
      return make_error("No key on this keyboard for " + describe(shortcut));
    }
    registration.grabs = grabs_for(registration.keycode, registration.modifiers);
    if (int error = take(registration.grabs); error != 0) {
      // Part of the variants may be ours now; give them back.
      ungrab(registration);
      return refusal(shortcut, error);
    }
    return success();
  }

  void ungrab(Registration& registration) { release_grabs(std::exchange(registration.grabs, {})); }

  // After a keyboard-map change the key codes and modifier bits may mean other keys.
  // A grab that is still right stays as it is; where one must change, the new one is
  // taken before the old one goes, so no press falls into a gap between the two.
  void regrab_all() {
    read_modifier_map();
    for (auto it = registrations_.begin(); it != registrations_.end();) {
      auto& [shortcut, registration] = *it;
      const ::KeyCode keycode = XKeysymToKeycode(display_, keysym_for(shortcut.key));
      const unsigned int modifiers = x_modifiers(shortcut.modifiers);
      std::vector<Grab> wanted = keycode == 0 ? std::vector<Grab>{} : grabs_for(keycode, modifiers);
      if (wanted == registration.grabs) {
        ++it;
        continue;
      }
      std::vector<Grab> added, dropped;
      for (const auto& g : wanted)
        if (std::find(registration.grabs.begin(), registration.grabs.end(), g) ==
            registration.grabs.end())
          added.push_back(g);
      for (const auto& g : registration.grabs)
        if (std::find(wanted.begin(), wanted.end(), g) == wanted.end()) dropped.push_back(g);
      int error = keycode == 0 ? 0 : take(added);
      if (keycode != 0 && error == 0) {
        release_grabs(dropped);
        registration.keycode = keycode;
        registration.modifiers = modifiers;
        registration.grabs = std::move(wanted);
        registration.held = false;
        ++it;
        continue;
      }
      // A combination that can't be grabbed again is no longer registered.
      release_grabs(added);
      ungrab(registration);
      log_error_line("[hotkey] lost after a keyboard-map change: " +
                     (keycode == 0 ? "No key on this keyboard for " + describe(shortcut)
                                   : refusal(shortcut, error).error()));
      it = registrations_.erase(it);
    }
  }

  static gboolean on_readable(gint, GIOCondition, gpointer self) {
    static_cast<X11GlobalShortcuts*>(self)->drain();
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_idle(gpointer self) {
    auto* shortcuts = static_cast<X11GlobalShortcuts*>(self);
    shortcuts->idle_id_ = 0;
    shortcuts->drain();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_hold_limit(gpointer self) {
    auto* shortcuts = static_cast<X11GlobalShortcuts*>(self);
    shortcuts->hold_limit_id_ = 0;
    if (shortcuts->holding_) {
      if (!shortcuts->release_asked_)
        log_error_line("[hotkey] the keys typed after the call found no window to go to");
      shortcuts->finish_hold();
    }
    return G_SOURCE_REMOVE;
  }

  // A shortcut's key still down: its release would go to the focused window once
  // the grab is gone, and the shortcut would stay held for good.
  void finish_if_free() {
    for (const auto& [shortcut, registration] : registrations_) {
      if (registration.held) return;
    }
    finish_hold();
  }

  void finish_hold() {
    if (grabbed_) {
      XUngrabKeyboard(display_, CurrentTime);
      grabbed_ = false;
    }
    // Keys that reached the server before it took the grab back are ours still.
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      bool key = event.type == KeyPress || event.type == KeyRelease;
      if (key && !is_shortcut_key(event.xkey)) {
        keep(event.xkey);
        continue;
      }
      // A shortcut press or anything else is handled in its turn, after this.
      XPutBackEvent(display_, &event);
      if (idle_id_ == 0) idle_id_ = g_idle_add(&X11GlobalShortcuts::on_idle, this);
      break;
    }
    std::vector<HeldKey> keys = std::move(held_);
    Deliver deliver = std::move(deliver_);
    end_hold();
    if (deliver) deliver(std::move(keys));
  }

  void end_hold() {
    holding_ = false;
    release_asked_ = false;
    deliver_ = nullptr;
    held_.clear();
    pressed_.clear();
    if (hold_limit_id_ != 0) g_source_remove(hold_limit_id_);
    hold_limit_id_ = 0;
  }

  // Keeps a held key: a release only when its press was kept too (the shortcut's own
  // keys go up while held).
  void keep(const XKeyEvent& key) {
    if (key.type == KeyPress) {
      pressed_.insert(key.keycode);
    } else if (pressed_.erase(key.keycode) == 0) {
      return;
    }
    held_.push_back(HeldKey{.press = key.type == KeyPress,
                            .keycode = key.keycode,
                            .state = key.state,
                            .time = static_cast<std::uint32_t>(key.time)});
  }

  // After a press that froze the keyboard: a hold asked for by the handler takes the
  // keyboard from that press; then the keys flow again.
  void thaw(Time press_time) {
    if (holding_ && !grabbed_) {
      grabbed_ = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                               GrabModeAsync, press_time) == GrabSuccess;
      if (!grabbed_) end_hold();
    }
    XAllowEvents(display_, AsyncKeyboard, CurrentTime);
    XFlush(display_);
  }

  // A press of a registered combination, or the release that ends one's hold.
  bool is_shortcut_key(const XKeyEvent& key) const {
    unsigned int modifiers = key.state & (ControlMask | ShiftMask | alt_mask_ | super_mask_);
    for (const auto& [shortcut, registration] : registrations_) {
      if (registration.keycode != key.keycode) continue;
      if (key.type == KeyPress ? registration.modifiers == modifiers : registration.held)
        return true;
    }
    return false;
  }

  void drain() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      switch (event.type) {
        case KeyPress:
        case KeyRelease:
          if (holding_ && !is_shortcut_key(event.xkey)) {
            keep(event.xkey);
            break;
          }
          if (event.type == KeyPress) in_press_ = true;
          on_key(event.xkey);
          if (event.type == KeyPress) {
            in_press_ = false;
            thaw(event.xkey.time);
          } else if (holding_ && release_asked_) {
            finish_if_free();
          }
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
  guint idle_id_ = 0;
  guint hold_limit_id_ = 0;
  bool in_press_ = false;  // a shortcut's press handler is running
  bool holding_ = false;
  bool release_asked_ = false;  // waits for a shortcut's key to go up
  Deliver deliver_;
  bool grabbed_ = false;  // the keyboard is ours (XGrabKeyboard)
  std::vector<HeldKey> held_;
  std::set<unsigned int> pressed_;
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
