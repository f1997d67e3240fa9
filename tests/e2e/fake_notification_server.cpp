// A stand-in desktop notification server for the shell's end-to-end tests. It owns
// org.freedesktop.Notifications on the session bus of its environment, prints "ready"
// once it does, and prints every Notify call as one JSON line on standard output.
// With the argument --plain it does not offer body markup.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// Introspection data that on_bus registers at /org/freedesktop/Notifications. It fixes the
// argument types that on_call unpacks for each method.
const char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// Each Notify call takes the current value and increments it, so replies run 1, 2, 3 for as long
// as the process lives.
guint32 next_id = 1;
// Set once by main from --plain before the loop runs, and read by GetCapabilities.
bool offers_markup = true;

std::string json_string(const char* text) {
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);
      out += escaped;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "GetCapabilities") {
    // Without markup the nullptr in the second slot ends the array early, so only "body" is
    // returned.
    const gchar* caps[] = {"body", offers_markup ? "body-markup" : nullptr, nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "q7-test-notifications", "q7", "1.0", "1.2"));
  } else if (name == "Notify") {
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    // The &s formats borrow strings from parameters, valid for this call. The three trailing
    // nullptrs skip the actions, hints and timeout.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  nullptr, nullptr, nullptr);
    const guint32 id = next_id++;
    std::printf("{\"id\":%u,\"app\":%s,\"summary\":%s,\"body\":%s}\n", id, json_string(app).c_str(),
                json_string(summary).c_str(), json_string(body).c_str());
    // Flushing makes each line reach a reading test at once, instead of waiting in a pipe buffer.
    std::fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  }
}

void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Static because the registration keeps using the vtable pointer after this function returns.
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                    info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(info);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  // Printed only once the name is owned, so a test that waits for "ready" knows that Notify calls
  // will reach this process.
  std::printf("ready\n");
  std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer loop) {
  std::fprintf(stderr, "could not own org.freedesktop.Notifications\n");
  // With DO_NOT_QUEUE, failing to get the name or losing it ends the loop instead of waiting in
  // line.
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main(int argc, char** argv) {
  offers_markup = !(argc > 1 && std::string(argv[1]) == "--plain");
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications",
                 G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus, on_name, on_name_lost, loop, nullptr);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  // The loop ends only through on_name_lost, so reaching this line always means failure.
  return 1;
}
