// A stand-in tray host for the end-to-end tests: it owns the StatusNotifierWatcher
// name on the session bus, writes one JSON line for each item that registers, and
// drives the item on commands read from standard input, one per line:
//   activate | context-menu [x y] | click <menu id> | layout
// Each command is answered with one JSON line: {"done": ...}, {"layout": [...]} or
// {"error": ...}.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Opened by main, which registers the watcher on it; call_item then uses it for every call to the
// item.
GDBusConnection* g_bus = nullptr;
std::string g_item;  // the bus name of the last item that registered

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Flushes after each line so the test reading the pipe sees every answer as soon as it is written.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Only RegisterStatusNotifierItem changes state. Every method, RegisterStatusNotifierHost
// included, gets an empty success reply.
void on_watcher_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer) {
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // An object path alone means the sender's own name.
    g_item = service[0] == '/' ? sender : service;
    // A later registration replaces g_item, so commands always go to the most recent item.
    say("{\"registered\":" + json_text(g_item) + "}");
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Calls the registered item synchronously with a 5-second timeout. On failure it returns null and
// stores the error message in error_text; on success the caller owns the reply and must unref it.
GVariant* call_item(const char* path, const char* interface, const char* method, GVariant* args,
                    std::string& error_text) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(g_bus, g_item.c_str(), path, interface, method, args, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) {
    error_text = error->message;
    g_error_free(error);
  }
  return reply;
}

// The GetLayout reply holds a revision and a root layout; child 2 of the root is its array of
// boxed children, each of which is (id, properties, children). Only top-level items are listed. A
// missing label gives "", a missing enabled gives true, and toggle-state maps -1 or absent to
// null, 0 to false and any other value to true.
std::string layout_json(GVariant* reply) {
  std::string out = "{\"layout\":[";
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* props = g_variant_get_child_value(child, 1);
    const gchar* label = "";
    gint32 toggle = -1;
    gboolean enabled = TRUE;
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "toggle-state", "i", &toggle);
    g_variant_lookup(props, "enabled", "b", &enabled);
    if (i > 0) out += ",";
    out += "{\"id\":" + std::to_string(id) + ",\"label\":" + json_text(label) +
           ",\"enabled\":" + (enabled ? "true" : "false") + ",\"checked\":" +
           (toggle < 0 ? "null"
            : toggle   ? "true"
                       : "false") +
           "}";
    // Each get_child_value returns a new reference. The label borrowed from props is used above,
    // before props is released.
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return out + "]}";
}

void run_command(const std::string& line) {
  // Every command needs an item, so without one no call is attempted.
  if (g_item.empty()) return say("{\"error\":\"no item registered\"}");
  std::string error;
  GVariant* reply = nullptr;
  if (line == "activate" || line.rfind("context-menu", 0) == 0) {
    // "context-menu X Y" asks for the menu at that screen point, as a host does.
    int x = 0, y = 0;
    // A bare "context-menu", or one whose numbers do not parse, leaves x and y at 0, as activate
    // sends them.
    if (line != "activate") std::sscanf(line.c_str(), "context-menu %d %d", &x, &y);
    reply = call_item("/StatusNotifierItem", "org.kde.StatusNotifierItem",
                      line == "activate" ? "Activate" : "ContextMenu", g_variant_new("(ii)", x, y),
                      error);
  } else if (line.rfind("click ", 0) == 0) {
    // atoi gives 0 for a missing or non-numeric id, so "click x" targets item 0.
    int id = std::atoi(line.c_str() + 6);
    // Event arguments are the item id, the event name, an int32 0 as data and a timestamp of 0.
    reply = call_item("/MenuBar", "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), error);
  } else if (line == "layout") {
    // Parent 0 with depth -1 and an empty property list asks for the whole tree from the root with
    // every property.
    reply = call_item("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), error);
    if (reply != nullptr) {
      say(layout_json(reply));
      g_variant_unref(reply);
      return;
    }
  } else {
    return say("{\"error\":" + json_text("unknown command " + line) + "}");
  }
  // Any command whose call failed reports the message; otherwise the reply is dropped and the
  // command line is echoed back as done.
  if (reply == nullptr) return say("{\"error\":" + json_text(error) + "}");
  g_variant_unref(reply);
  say("{\"done\":" + json_text(line) + "}");
}

// End of input or a read error stops the main loop, so the process exits once the test closes
// standard input. Trailing CR and LF are stripped, and blank lines run nothing.
gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer loop) {
  gchar* text = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  if (text != nullptr) {
    std::string line(text);
    g_free(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) run_command(line);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  GError* error = nullptr;
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (g_bus == nullptr) {
    std::fprintf(stderr, "fake_tray_host: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "</interface></node>",
      nullptr);
  // The property getter returns 0 for ProtocolVersion and true for the other readable property,
  // IsStatusNotifierHostRegistered.
  static const GDBusInterfaceVTable vtable = {
      on_watcher_call,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
         GError**, gpointer) -> GVariant* {
        if (std::string(property) == "ProtocolVersion") return g_variant_new_int32(0);
        return g_variant_new_boolean(TRUE);
      },
      nullptr,
      {}};
  // The object is registered before the name is requested, so an item calling as soon as the name
  // appears finds the watcher.
  g_dbus_connection_register_object(g_bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                    nullptr, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (owned == nullptr) {
    std::fprintf(stderr, "fake_tray_host: %s\n", error->message);
    return 1;
  }
  g_variant_unref(owned);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  // Including G_IO_HUP wakes on_stdin when the writer closes, and the read then reports end of
  // input.
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, loop);
  // "ready" comes only after the name request succeeded, so items started after it can register.
  say("ready");
  g_main_loop_run(loop);
  return 0;
}
