#pragma once
// The tray menu as a pop-up of its own, for tray hosts that ask the item to show its
// menu (ContextMenu) instead of drawing the exported one. Main thread only.
#include <memory>

#include "platform/tray.h"

namespace q7::platform {

class PopupMenu {
 public:
  PopupMenu() = default;
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;
  ~PopupMenu();

  // Pops the menu up with its top-left corner at the screen point (the pointer when
  // the host names none, 0,0), replacing one still open. A pick goes through
  // Menu::pick, as a pick in the host's own menu does. Without a display, nothing.
  void show(std::shared_ptr<const Menu> menu, MenuEventHandler on_pick, int x, int y);

 private:
  void close();

  struct Pick;
  void* widget_ = nullptr;  // the GtkMenu
};

}  // namespace q7::platform
