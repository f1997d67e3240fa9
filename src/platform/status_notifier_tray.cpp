/*
 * Shows the tray icon as a StatusNotifierItem on the session bus, together with a dbusmenu object
 * for its menu. Both are served by callbacks that read the stored TrayIconOptions. create_icon
 * connects to the bus and exports both objects from the introspection XML. It then hooks check
 * items to announce mark changes, claims a per-process bus name, and registers with every watcher
 * that appears. Host calls to Activate, ContextMenu and SecondaryActivate become click events, and
 * dbusmenu click events become Menu::pick. The menu is flat: the root is id 0 and items are 1..n.
 */
#include "platform/status_notifier_tray.h"

#include <gio/gio.h>
#include <unistd.h>

#include <string>

#include "common/log.h"
#include "platform/popup_menu.h"

namespace q7::platform {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// The item's Menu property points the host here.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// create_icon takes the interfaces by position, so the item interface must stay first and the
// dbusmenu one second.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

class StatusNotifierTray : public TrayService {
 public:
  // A null connection means create_icon never reached the bus and nothing else was set up. After a
  // partial setup, the zero ids and null node are skipped.
  ~StatusNotifierTray() override {
    if (connection_ == nullptr) return;
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    if (item_registration_ != 0)
      g_dbus_connection_unregister_object(connection_, item_registration_);
    if (menu_registration_ != 0)
      g_dbus_connection_unregister_object(connection_, menu_registration_);
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    g_object_unref(connection_);
  }

  Result<void> create_icon(TrayIconOptions options) override {
    // Once options are stored, any later call is refused, even if a step further down failed.
    if (options_.menu) return make_error("The tray icon exists already");
    if (!options.menu) return make_error("The tray icon needs a menu");
    options_ = std::move(options);

    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Without a session bus, the program runs without an icon: the failure is logged and the call
    // succeeds.
    if (connection_ == nullptr) {
      log_error_line(std::string("No session bus, so no tray icon: ") + error->message);
      g_clear_error(&error);
      return success();
    }
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (node_ == nullptr) return take_error("Cannot describe the tray item", error);

    // The vtables are static so they outlive the registrations. Both objects get this as user
    // data, with no destroy notify.
    static const GDBusInterfaceVTable item_vtable = {&on_item_call, &on_item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable = {&on_menu_call, &on_menu_property, nullptr, {}};
    item_registration_ = g_dbus_connection_register_object(
        connection_, kItemPath, node_->interfaces[0], &item_vtable, this, nullptr, &error);
    if (item_registration_ == 0) return take_error("Cannot export the tray item", error);
    menu_registration_ = g_dbus_connection_register_object(
        connection_, kMenuPath, node_->interfaces[1], &menu_vtable, this, nullptr, &error);
    if (menu_registration_ == 0) return take_error("Cannot export the tray menu", error);

    // Check item at index i gets menu id i + 1, so the third item is announced as id 3. The
    // callbacks hold this.
    for (std::size_t i = 0; i < options_.menu->items().size(); ++i) {
      const auto& item = options_.menu->items()[i];
      if (!item->is_check()) continue;
      int menu_id = static_cast<int>(i) + 1;
      static_cast<CheckMenuItem&>(*item).on_mark_changed(
          [this, menu_id](const CheckMenuItem&) { announce_mark(menu_id); });
    }

    // The process id makes the name unique per process; for example, pid 4242 gives
    // "org.kde.StatusNotifierItem-4242-1".
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) return take_error("Cannot name the tray item", error);
    g_variant_unref(reply);

    // The watcher may start before or after this call, and again later; only its appearance is
    // acted on.
    watch_id_ =
        g_bus_watch_name_on_connection(connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &on_watcher_appeared, nullptr, this, nullptr);
    return success();
  }

 private:
  // Frees the GError and builds the message, with a fallback when none was set.
  static Result<void> take_error(const std::string& what, GError* error) {
    std::string text = what + ": " + (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return make_error(text);
  }

  // Every watcher that appears (again) learns of the item; no watcher is no error.
  static void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                                  gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    // Sent with no reply handler; the outcome is not checked.
    g_dbus_connection_call(connection, owner, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem",
                           g_variant_new("(s)", tray->bus_name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  // One host call becomes a Down event followed by an Up event for the same button.
  void icon_click(MouseButton button) {
    if (!options_.on_icon_event) return;
    for (auto state : {ButtonState::Down, ButtonState::Up}) {
      options_.on_icon_event(
          TrayIconEvent{.kind = TrayIconEvent::Kind::Click, .button = button, .state = state});
    }
  }

  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    std::string name = method;
    gint32 x = 0, y = 0;
    // Only ContextMenu's coordinates are used. Scroll gets an empty reply and nothing else.
    if (name == "ContextMenu") g_variant_get(parameters, "(ii)", &x, &y);
    // The reply goes out before any event runs, so the host's call is answered even if a handler
    // takes long.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") tray->icon_click(MouseButton::Left);
    if (name == "ContextMenu") {
      tray->icon_click(MouseButton::Right);
      // The host draws no menu of its own here: the item shows it, where it was asked.
      tray->popup_.show(tray->options_.menu, tray->options_.on_menu_event, x, y);
    }
    if (name == "SecondaryActivate") tray->icon_click(MouseButton::Middle);
  }

  // Packs the icon as one pixmap, reordering each 4-byte pixel from R,G,B,A to A,R,G,B. For
  // example, {10, 20, 30, 255} becomes {255, 10, 20, 30}. A zero width or height gives an empty
  // list.
  GVariant* pixmaps() const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    const auto& icon = options_.icon;
    if (icon.width > 0 && icon.height > 0) {
      // ARGB32 in network byte order.
      std::vector<std::uint8_t> argb(icon.pixels.size());
      // Trailing bytes short of a full pixel are left as zero.
      for (std::size_t i = 0; i + 3 < icon.pixels.size(); i += 4) {
        argb[i] = icon.pixels[i + 3];
        argb[i + 1] = icon.pixels[i];
        argb[i + 2] = icon.pixels[i + 1];
        argb[i + 3] = icon.pixels[i + 2];
      }
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      g_variant_builder_add(&list, "(ii@ay)", icon.width, icon.height, bytes);
    }
    return g_variant_builder_end(&list);
  }

  static GVariant* empty_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  }

  // Title and ToolTip both show the tooltip text. All icon names are empty, so only the pixmap
  // carries the icon. Any other property is an unknown-property error.
  static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property, GError** error, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    std::string name = property;
    const auto& o = tray->options_;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(o.id.c_str());
    if (name == "Title") return g_variant_new_string(o.tooltip.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return tray->pixmaps();
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (name == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), o.tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
  }

  // Menu ids on the bus: 0 is the root, items count from 1 in menu order.
  const MenuItem* item_of(int menu_id) const {
    const auto& items = options_.menu->items();
    if (menu_id < 1 || static_cast<std::size_t>(menu_id) > items.size()) return nullptr;
    return items[menu_id - 1].get();
  }

  // An empty list asks for every property.
  static bool wanted(const std::vector<std::string>& names, const char* name) {
    if (names.empty()) return true;
    for (const auto& n : names) {
      if (n == name) return true;
    }
    return false;
  }

  // The root carries only children-display. For any other id, the caller must have checked it with
  // item_of, because the item is dereferenced without a check.
  GVariant* item_properties(int menu_id, const std::vector<std::string>& names) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (menu_id == 0) {
      if (wanted(names, "children-display")) {
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
      }
      return g_variant_builder_end(&props);
    }
    const MenuItem* item = item_of(menu_id);
    if (wanted(names, "label")) {
      g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item->label().c_str()));
    }
    if (wanted(names, "enabled")) {
      g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item->enabled()));
    }
    if (wanted(names, "visible")) {
      g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    if (item->is_check()) {
      if (wanted(names, "toggle-type")) {
        g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
      }
      if (wanted(names, "toggle-state")) {
        bool checked = static_cast<const CheckMenuItem*>(item)->is_checked();
        // The mark is sent as 1 when checked and 0 when not.
        g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(checked ? 1 : 0));
      }
    }
    return g_variant_builder_end(&props);
  }

  // Only the root has children, and each item's own depth is never used for more. For example,
  // GetLayout(0, 1) lists the root with all n items, each with an empty child list.
  GVariant* layout(int menu_id, int depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (menu_id == 0 && depth != 0) {
      for (std::size_t i = 1; i <= options_.menu->items().size(); ++i) {
        g_variant_builder_add(&children, "v", layout(static_cast<int>(i), depth - 1, names));
      }
    }
    return g_variant_new("(i@a{sv}av)", menu_id, item_properties(menu_id, names), &children);
  }

  static std::vector<std::string> strings_of(GVariant* array) {
    std::vector<std::string> out;
    GVariantIter iter;
    const gchar* text = nullptr;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
    return out;
  }

  // Tells hosts that one item's mark changed, sending only its toggle-state. The nullptr gives an
  // empty removed-properties list.
  void announce_mark(int menu_id) {
    if (connection_ == nullptr) return;
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(i@a{sv})", menu_id,
                          item_properties(menu_id, {"toggle-state"}));
    // Bumped on every mark change; GetLayout reports the current value.
    ++revision_;
    g_dbus_connection_emit_signal(connection_, nullptr, kMenuPath, "com.canonical.dbusmenu",
                                  "ItemsPropertiesUpdated",
                                  g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), nullptr);
  }

  // A click picks the item; what the pick does is the menu's (the mark flips first).
  void event(int menu_id, const std::string& event_id) {
    const MenuItem* item = item_of(menu_id);
    // Only "clicked" picks; every other event id is ignored, as is an unknown id.
    if (item == nullptr || event_id != "clicked") return;
    options_.menu->pick(item->id(), options_.on_menu_event);
  }

  static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    std::string name = method;
    if (name == "GetLayout") {
      gint32 parent = 0, depth = 0;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
      auto wanted_names = strings_of(names);
      g_variant_unref(names);
      // The root or an existing item may be asked for; any other id is an invalid-argument error.
      if (parent != 0 && tray->item_of(parent) == nullptr) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "No menu item %d", parent);
        return;
      }
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", tray->revision_,
                                    tray->layout(parent, depth, wanted_names)));
    } else if (name == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(@ai@as)", &ids, &names);
      auto wanted_names = strings_of(names);
      std::vector<int> wanted_ids;
      GVariantIter iter;
      gint32 id = 0;
      g_variant_iter_init(&iter, ids);
      while (g_variant_iter_next(&iter, "i", &id)) wanted_ids.push_back(id);
      // An empty id list asks for the root and every item; with 3 items that is ids 0 through 3.
      if (wanted_ids.empty()) {
        for (std::size_t i = 0; i <= tray->options_.menu->items().size(); ++i) {
          wanted_ids.push_back(static_cast<int>(i));
        }
      }
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      for (int wanted_id : wanted_ids) {
        // Unknown ids are left out of the answer rather than failing the call.
        if (wanted_id != 0 && tray->item_of(wanted_id) == nullptr) continue;
        g_variant_builder_add(&out, "(i@a{sv})", wanted_id,
                              tray->item_properties(wanted_id, wanted_names));
      }
      g_variant_unref(ids);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (name == "GetProperty") {
      gint32 id = 0;
      const gchar* property = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &property);
      // An unknown item gives no properties, and an unknown property gives no value; both end in
      // an error.
      GVariant* props = (id == 0 || tray->item_of(id) != nullptr)
                            ? tray->item_properties(id, {property})
                            : nullptr;
      GVariant* value =
          props != nullptr ? g_variant_lookup_value(props, property, nullptr) : nullptr;
      // props is floating, so it is sunk and released here; value holds its own reference from the
      // lookup.
      if (props != nullptr) g_variant_unref(g_variant_ref_sink(props));
      if (value == nullptr) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "No property %s on item %d", property, id);
        return;
      }
      // g_variant_new keeps its own reference to value, so the local reference can be dropped
      // after it.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (name == "Event") {
      gint32 id = 0;
      const gchar* event_id = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
      std::string event_name = event_id;
      // Answer first: the pick may end the process.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      tray->event(id, event_name);
    } else if (name == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      std::vector<std::pair<int, std::string>> picked;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const gchar* event_id = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
        // Unknown ids go into the error list and are not picked; non-click events are filtered
        // later in event().
        if (tray->item_of(id) == nullptr) {
          g_variant_builder_add(&errors, "i", id);
        } else {
          picked.emplace_back(id, event_id);
        }
      }
      g_variant_iter_free(events);
      // As with Event, the reply goes out before any pick runs.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
      for (const auto& [picked_id, picked_event] : picked) tray->event(picked_id, picked_event);
    } else if (name == "AboutToShow") {
      // The menu never needs refreshing before it is shown.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
      // Reports no updates needed and no errors for any id.
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                        g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "No method %s", method);
    }
  }

  // Fixed values for the menu object; any other property is an unknown-property error.
  static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property, GError** error, gpointer) {
    std::string name = property;
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
  }

  TrayIconOptions options_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint item_registration_ = 0;
  guint menu_registration_ = 0;
  PopupMenu popup_;
  guint watch_id_ = 0;
  // Starts at 1, and announce_mark bumps it on each mark change.
  guint revision_ = 1;
  std::string bus_name_;
};

}  // namespace

// The tray starts with nothing on the bus; create_icon exports it.
std::shared_ptr<TrayService> make_status_notifier_tray() {
  return std::make_shared<StatusNotifierTray>();
}

}  // namespace q7::platform
