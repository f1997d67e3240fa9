/*
 * Shows a GTK pop-up menu built afresh from a Menu on each show, replacing any menu still open.
 * Each item's activate handler carries a heap Pick, freed by the signal's destroy notifier when
 * the item goes, and calls Menu::pick with that item's id. The menu opens at the given point, or
 * at the pointer when both coordinates are zero; close and the destructor destroy the widget.
 */
#include "platform/popup_menu.h"

#include <gtk/gtk.h>

#include <string>

namespace q7::platform {

// What one item's activation needs; freed with the item.
struct PopupMenu::Pick {
  // Shared ownership keeps the Menu alive for as long as any item can still fire.
  std::shared_ptr<const Menu> menu;
  MenuEventHandler on_pick;
  std::string item_id;
};

PopupMenu::~PopupMenu() {
  close();
}

void PopupMenu::close() {
  if (widget_ == nullptr) return;
  gtk_widget_destroy(GTK_WIDGET(widget_));
  widget_ = nullptr;
}

void PopupMenu::show(std::shared_ptr<const Menu> menu, MenuEventHandler on_pick, int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  // Without a display or a menu nothing changes, and a menu already open stays open.
  if (display == nullptr || !menu) return;
  // Destroying the old widget also disconnects its items' handlers, which frees their Picks.
  close();
  GtkWidget* popup = gtk_menu_new();
  for (const auto& item : menu->items()) {
    GtkWidget* entry = nullptr;
    if (item->is_check()) {
      entry = gtk_check_menu_item_new_with_label(item->label().c_str());
      // The mark shown is the item's; a pick flips it through Menu::pick.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry),
                                     static_cast<const CheckMenuItem&>(*item).is_checked());
    } else {
      entry = gtk_menu_item_new_with_label(item->label().c_str());
    }
    gtk_widget_set_sensitive(entry, item->enabled());
    g_signal_connect_data(
        entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          const auto* pick = static_cast<const Pick*>(data);
          pick->menu->pick(pick->item_id, pick->on_pick);
        }),
        new Pick{menu, on_pick, item->id()},
        [](gpointer data, GClosure*) { delete static_cast<Pick*>(data); }, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(popup), entry);
  }
  gtk_widget_show_all(popup);
  widget_ = popup;

  if (x == 0 && y == 0) {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    // Without a pointer device the menu opens at 0,0.
    if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
  }
  // Placed against a one-pixel spot on the root window; GTK keeps it on the monitor.
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  const GdkRectangle spot{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup), root, &spot, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}

}  // namespace q7::platform
