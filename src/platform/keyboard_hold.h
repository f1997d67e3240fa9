#pragma once
// The keys typed right after the popup is called up. A fast typist starts the task
// before the window manager has given the shown window the keyboard focus; those
// keys would go to the window that had it. The hold takes the keyboard from the
// moment of the call until the window has the focus, and hands over what was typed.
#include <cstdint>
#include <functional>
#include <vector>

namespace q7::platform {

struct HeldKey {
  bool press = true;
  unsigned int keycode = 0;  // the X key code
  unsigned int state = 0;    // modifier and group state as the key went
  std::uint32_t time = 0;    // server time
};

class KeyboardHold {
 public:
  using Deliver = std::function<void(std::vector<HeldKey> keys)>;
  virtual ~KeyboardHold() = default;
  // Takes the keyboard from now on; inside a shortcut's press handler, from that
  // press on. False when another client holds it.
  virtual bool hold() = 0;
  virtual bool holding() const = 0;
  // Gives the keyboard back and hands the keys typed meanwhile to `deliver` (may be
  // empty: dropped), in order, a release only with its press. While a shortcut's key
  // is still down the hold lasts until it goes up, so `deliver` may run later.
  virtual void release(Deliver deliver) = 0;
};

}  // namespace q7::platform
