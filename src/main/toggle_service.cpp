/*
 * Lets a second start toggle the running program over the session bus. The running side stores its
 * handle and the parsed interface description in g_offer before asking for the name, because that
 * pointer is the user data of both the bus-acquired and method-call callbacks; once the name is
 * acquired, the object path gets a single Toggle method. The calling side calls Toggle
 * synchronously and maps every failure to NoneRunning.
 */
#include "main/toggle_service.h"

#include <gio/gio.h>

#include <memory>

#include "common/log.h"
#include "shell_core/popup_window.h"

namespace q7 {
namespace {

constexpr const char* kObjectPath = "/com/orvelmark/q7tasks";
constexpr const char* kInterface = "com.orvelmark.q7tasks.Popup";
constexpr const char* kIntrospection =
    "<node><interface name='com.orvelmark.q7tasks.Popup'>"
    "<method name='Toggle'/></interface></node>";
// A running program that does not answer within 5 s counts as none running, and the new start
// carries on.
constexpr int kCallTimeoutMs = 5000;

struct Offer {
  std::shared_ptr<fw::AppHandle> app;
  GDBusNodeInfo* node = nullptr;
};

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  if (g_strcmp0(method, "Toggle") != 0) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    return;
  }
  toggle_popup(*offer->app);
  // The empty reply goes out only after toggle_popup returns, so the caller's synchronous call
  // waits for the toggle.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Lives as long as the process: the name is never given up before the end.
std::unique_ptr<Offer> g_offer;

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

void on_bus_acquired(GDBusConnection* connection, const gchar*, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  GError* error = nullptr;
  // interfaces[0] is the only interface in kIntrospection; a failed registration is only logged
  // and the name stays owned.
  if (g_dbus_connection_register_object(connection, kObjectPath, offer->node->interfaces[0],
                                        &kVTable, offer, nullptr, &error) == 0) {
    log_error_line(std::string("[toggle] cannot offer the toggle on the session bus: ") +
                   error->message);
    g_error_free(error);
  }
}

}  // namespace

void offer_toggle_on_session_bus(fw::AppHandle& app, const std::string& bus_name) {
  if (g_offer) return;
  g_offer = std::make_unique<Offer>(
      Offer{app.handle(), g_dbus_node_info_new_for_xml(kIntrospection, nullptr)});
  // DO_NOT_QUEUE: when the name is taken this process does not wait for it, and with no name-lost
  // callback that passes silently.
  g_bus_own_name(G_BUS_TYPE_SESSION, bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                 on_bus_acquired, nullptr, nullptr, g_offer.get(), nullptr);
}

ToggleOutcome toggle_running_program(const std::string& bus_name) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_error_free(error);
    return ToggleOutcome::NoneRunning;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, bus_name.c_str(), kObjectPath, kInterface, "Toggle", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_error_free(error);
    return ToggleOutcome::NoneRunning;
  }
  g_variant_unref(reply);
  return ToggleOutcome::Toggled;
}

}  // namespace q7
