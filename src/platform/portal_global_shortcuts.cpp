#include "platform/portal_global_shortcuts.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log.h"

namespace q7::platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// The only shortcut id ever sent; signals and reported triggers carrying any other id are ignored.
constexpr const char* kShortcutId = "toggle";
// Bounds the blocking version probe, so a portal that never answers stalls the caller for at most
// three seconds.
constexpr int kProbeTimeoutMs = 3000;

// Relies on the KeyCode order: letters from index 0, then Digit0..Digit9, then F1..F12, then the
// named keys. For example, KeyC at index 2 gives "c", Digit7 gives "7" and F3 gives "F3". Any key
// that none of these cases matches falls to "BackSpace".
std::string keysym_name(KeyCode key) {
  auto index = static_cast<int>(key);
  if (key <= KeyCode::KeyZ) return std::string(1, static_cast<char>('a' + index));
  if (key <= KeyCode::Digit9) {
    return std::string(1, static_cast<char>('0' + index - static_cast<int>(KeyCode::Digit0)));
  }
  if (key <= KeyCode::F12) return "F" + std::to_string(index - static_cast<int>(KeyCode::F1) + 1);
  switch (key) {
    case KeyCode::Space:
      return "space";
    case KeyCode::Tab:
      return "Tab";
    case KeyCode::Escape:
      return "Escape";
    case KeyCode::Enter:
      return "Return";
    case KeyCode::Delete:
      return "Delete";
    default:
      return "BackSpace";
  }
}

// Owns a GError filled in by a GLib call and frees it when it leaves scope. text() gives a
// fallback message when no error was set.
struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() {
    if (error != nullptr) g_error_free(error);
  }
  bool cancelled() const { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
  std::string text() const { return error != nullptr ? error->message : "unknown error"; }
};

// The trigger the desktop reports for our shortcut in an a(sa{sv}) list.
std::string reported_trigger(GVariant* shortcuts) {
  std::string trigger;
  GVariantIter iter;
  const gchar* id = nullptr;
  GVariant* properties = nullptr;
  g_variant_iter_init(&iter, shortcuts);
  // The id is borrowed from the variant, while @a{sv} hands over a reference, which is why
  // properties is released on every pass. If the id appears twice, the last trigger wins; if none
  // has a trigger_description, the result is empty.
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    const gchar* text = nullptr;
    if (std::string_view(id) == kShortcutId &&
        g_variant_lookup(properties, "trigger_description", "&s", &text)) {
      trigger = text;
    }
    g_variant_unref(properties);
  }
  return trigger;
}

// Keeps the application's registrations locally and binds only the first one in the desktop. Every
// reply and signal arrives on the main loop through the static trampolines below, which get this
// object as user data.
class PortalGlobalShortcuts final : public GlobalShortcuts {
 public:
  // Keeps its own reference to the bus. Session.Closed is matched on any path because the
  // session's path is unknown until the desktop creates it; on_session_closed filters by path.
  PortalGlobalShortcuts(GDBusConnection* bus, PortalOptions options)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
        options_(std::move(options)),
        cancellable_(g_cancellable_new()) {
    for (const char* member : {"Activated", "Deactivated", "ShortcutsChanged"}) {
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          bus_, kPortalName, kShortcutsInterface, member, kPortalPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, &PortalGlobalShortcuts::on_shortcut_signal, this, nullptr));
    }
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kSessionInterface, "Closed", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &PortalGlobalShortcuts::on_session_closed, this, nullptr));
  }

  // Cancelling first makes pending call replies finish as cancelled, and both call callbacks then
  // return without touching this object. The idle source is removed so reconcile never runs after
  // destruction. The final Close is sent with no callback and no cancellable.
  ~PortalGlobalShortcuts() override {
    g_cancellable_cancel(cancellable_);
    if (idle_id_ != 0) g_source_remove(idle_id_);
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
    if (response_subscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
    }
    if (!session_.empty()) {
      g_dbus_connection_call(bus_, kPortalName, session_.c_str(), kSessionInterface, "Close",
                             nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                             nullptr);
    }
    g_object_unref(cancellable_);
    g_object_unref(bus_);
  }

  bool is_registered(const ParsedHotkey& shortcut) override { return find(shortcut) != nullptr; }

  // The desktop answers later (and may ask the user first): the registration stands
  // at once, and what the desktop bound shows in binding().
  Result<void> register_shortcut(const ParsedHotkey& shortcut, ShortcutHandler handler) override {
    // Duplicates are refused, so at most one registration exists per combination.
    if (is_registered(shortcut)) {
      return make_error(describe(shortcut) + " is already registered by this application");
    }
    // Order matters: only the front registration's combination is bound in the desktop.
    registrations_.push_back({shortcut, std::move(handler)});
    // A new registration clears the remembered failure, so reconcile tries the desktop again.
    failed_.reset();
    schedule_reconcile();
    return success();
  }

  Result<void> unregister_shortcut(const ParsedHotkey& shortcut) override {
    // Erases the first match and returns; register_shortcut rejects duplicates, so there is never
    // a second one.
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
      if (it->shortcut != shortcut) continue;
      registrations_.erase(it);
      failed_.reset();
      schedule_reconcile();
      return success();
    }
    return make_error(describe(shortcut) + " is not registered");
  }

  // The trigger stays empty until the desktop reports what it bound, and again after the session
  // closes.
  ShortcutBinding binding() const override {
    return {.owner = ShortcutBinding::Owner::Desktop,
            .trigger = bound_trigger_,
            .settings_place = options_.settings_place};
  }

 private:
  struct Registration {
    ParsedHotkey shortcut;
    ShortcutHandler handler;
  };
  // Says which request the next Response signal answers.
  enum class Awaiting { SessionCreated, ShortcutsBound };

  Registration* find(const ParsedHotkey& shortcut) {
    for (auto& registration : registrations_) {
      if (registration.shortcut == shortcut) return &registration;
    }
    return nullptr;
  }

  // A test registration made and dropped within one call (test_hotkey) never
  // reaches the desktop, whose binding would otherwise change twice.
  void schedule_reconcile() {
    // While a reconcile is pending, further changes in the same main-loop turn join it rather than
    // adding a second one.
    if (idle_id_ != 0) return;
    idle_id_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* portal = static_cast<PortalGlobalShortcuts*>(self);
          portal->idle_id_ = 0;
          portal->reconcile();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // The desktop binds one shortcut: the first registration's. One request at a time;
  // each answer comes back here.
  void reconcile() {
    // While a request is out, nothing starts; each answer clears busy_ and calls reconcile again,
    // so a change made in the meantime is picked up then.
    if (busy_) return;
    const ParsedHotkey* wanted =
        registrations_.empty() ? nullptr : &registrations_.front().shortcut;
    // A session bound to another combination, or none wanted, is closed first. The close callback
    // reconciles again, and the new combination gets a fresh session then. For example, moving
    // from Ctrl+A to Ctrl+B takes a Close and then a CreateSession.
    if (!session_.empty() && (wanted == nullptr || *wanted != session_shortcut_)) {
      close_session();
      return;
    }
    // failed_ is an optional compared with a value: a combination that has just failed is not
    // retried until the registrations change and failed_ is reset.
    if (session_.empty() && wanted != nullptr && failed_ != *wanted) create_session(*wanted);
  }

  // Builds the one-entry a(sa{sv}) list ("toggle" with description and preferred_trigger). It is
  // returned floating, so the enclosing builder or g_variant_new takes it.
  GVariant* shortcuts_variant(const ParsedHotkey& shortcut) const {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description",
                          g_variant_new_string(options_.description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(portal_trigger(shortcut).c_str()));
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&list, "(sa{sv})", kShortcutId, &properties);
    return g_variant_builder_end(&list);
  }

  // The portal names a request's object after our unique name and the token; the
  // answer is listened for before the call, so it cannot come first.
  std::string expect_response(Awaiting awaiting) {
    // A counter keeps every token unique; with session_token "q7_tasks", the third request gets
    // "q7_tasks_request_3".
    std::string token = options_.session_token + "_request_" + std::to_string(++requests_);
    // The +1 skips the leading ':' of the bus's unique name, and dots become underscores. For
    // example, ":1.42" gives ".../request/1_42/q7_tasks_request_3".
    std::string sender = g_dbus_connection_get_unique_name(bus_) + 1;
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    listen_for_response(std::string(kPortalPath) + "/request/" + sender + "/" + token);
    awaiting_ = awaiting;
    return token;
  }

  // Only one Response subscription exists at a time; a new path replaces the old one.
  // request_path_ is kept so on_request_sent can compare it with the path the portal returns.
  void listen_for_response(const std::string& request_path) {
    if (response_subscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
    }
    request_path_ = request_path;
    response_subscription_ = g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kRequestInterface, "Response", request_path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PortalGlobalShortcuts::on_response, this, nullptr);
  }

  // Sets busy_ and records the combination, so the answer and fail() know which one this request
  // was for. busy_ stays set through the following BindShortcuts.
  void create_session(const ParsedHotkey& shortcut) {
    busy_ = true;
    pending_shortcut_ = shortcut;
    std::string token = expect_response(Awaiting::SessionCreated);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(options_.session_token.c_str()));
    // Some desktops read the shortcuts from the session's options rather than the binding.
    g_variant_builder_add(&options, "{sv}", "shortcuts", shortcuts_variant(shortcut));
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kShortcutsInterface, "CreateSession",
                           g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                           &PortalGlobalShortcuts::on_request_sent, this);
  }

  // Runs only after the session's answer, while busy_ is still set. The empty string is the
  // parent-window argument of BindShortcuts, and the list is built from session_shortcut_.
  void bind_shortcuts() {
    std::string token = expect_response(Awaiting::ShortcutsBound);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kShortcutsInterface, "BindShortcuts",
                           g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(),
                                         shortcuts_variant(session_shortcut_), "", &options),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                           &PortalGlobalShortcuts::on_request_sent, this);
  }

  // session_ is cleared at once, so reconcile sees no session and signals for the old path are
  // ignored. busy_ holds until the Close reply, whose callback reconciles again.
  void close_session() {
    busy_ = true;
    std::string session = std::exchange(session_, std::string());
    bound_trigger_.clear();
    held_ = false;
    g_dbus_connection_call(bus_, kPortalName, session.c_str(), kSessionInterface, "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                           &PortalGlobalShortcuts::on_session_close_done, this);
  }

  // The shortcut is left unbound (no retry until the registrations change), and the
  // half-made session goes.
  void fail(const std::string& why) {
    log_error_line("[hotkey] the desktop did not bind the shortcut: " + why);
    stop_listening_for_response();
    // Whether the failure came from CreateSession or BindShortcuts, pending_shortcut_ is the
    // combination that was asked for.
    failed_ = pending_shortcut_;
    // A failed BindShortcuts leaves a session behind, and that session is closed. Otherwise busy_
    // is released here, and reconcile then skips the failed combination.
    if (!session_.empty()) {
      close_session();
      return;
    }
    busy_ = false;
    reconcile();
  }

  void stop_listening_for_response() {
    if (response_subscription_ == 0) return;
    g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
    response_subscription_ = 0;
  }

  // The reply only gives the request's object path; the outcome comes later as a Response signal.
  // A cancelled call means the object is being destroyed, so self is not touched.
  static void on_request_sent(GObject* source, GAsyncResult* result, gpointer self) {
    GErrorText error;
    GVariant* reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error.error);
    if (reply == nullptr) {
      if (!error.cancelled()) static_cast<PortalGlobalShortcuts*>(self)->fail(error.text());
      return;
    }
    auto* portal = static_cast<PortalGlobalShortcuts*>(self);
    const gchar* request = nullptr;
    g_variant_get(reply, "(&o)", &request);
    // An older portal may name the request otherwise than we predicted.
    if (portal->request_path_ != request) portal->listen_for_response(request);
    g_variant_unref(reply);
  }

  static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer self) {
    static_cast<PortalGlobalShortcuts*>(self)->handle_response(parameters);
  }

  void handle_response(GVariant* parameters) {
    // A Response of another shape is ignored and the subscription kept, so busy_ stays set until a
    // well-formed answer arrives.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    // Each request is answered once, so the subscription goes before the answer is acted on.
    stop_listening_for_response();
    guint32 code = 0;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    if (code != 0) {
      g_variant_unref(results);
      // Code 1 is reported as a user cancel; every other non-zero code is reported as a refusal.
      fail(code == 1 ? "the user cancelled" : "the desktop refused");
      return;
    }
    if (awaiting_ == Awaiting::SessionCreated) {
      const gchar* handle = nullptr;
      // The handle is accepted typed either as a string or as an object path.
      if (!g_variant_lookup(results, "session_handle", "&s", &handle) &&
          !g_variant_lookup(results, "session_handle", "&o", &handle)) {
        g_variant_unref(results);
        fail("no session in the desktop's answer");
        return;
      }
      // The session now exists for pending_shortcut_, and binding follows at once with busy_ still
      // set.
      session_ = handle;
      session_shortcut_ = pending_shortcut_;
      g_variant_unref(results);
      bind_shortcuts();
      return;
    }
    // Without a shortcuts entry, bound_trigger_ keeps its empty value from before the session.
    if (GVariant* shortcuts =
            g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
      bound_trigger_ = reported_trigger(shortcuts);
      g_variant_unref(shortcuts);
    }
    g_variant_unref(results);
    // The desktop may keep a trigger of its own (the user's, or another program's key).
    log_line("[hotkey] the desktop bound the shortcut to: " +
             (bound_trigger_.empty() ? std::string("nothing") : bound_trigger_));
    busy_ = false;
    reconcile();
  }

  // Any error other than cancellation still releases busy_, because session_ was already cleared
  // locally when the Close was sent.
  static void on_session_close_done(GObject* source, GAsyncResult* result, gpointer self) {
    GErrorText error;
    GVariant* reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error.error);
    if (reply != nullptr) g_variant_unref(reply);
    if (reply == nullptr && error.cancelled()) return;
    auto* portal = static_cast<PortalGlobalShortcuts*>(self);
    portal->busy_ = false;
    portal->reconcile();
  }

  // The Closed subscription has no path filter, so only the current session's path is acted on.
  static void on_session_closed(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                                const gchar*, GVariant*, gpointer self) {
    auto* portal = static_cast<PortalGlobalShortcuts*>(self);
    if (portal->session_.empty() || portal->session_ != path) return;
    // The desktop ended the session: bind again if a registration still wants it.
    portal->session_.clear();
    portal->bound_trigger_.clear();
    portal->held_ = false;
    // Goes through the idle like a registration change; the reconcile then creates a new session
    // if a registration remains and has not failed.
    portal->schedule_reconcile();
  }

  static void on_shortcut_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* member, GVariant* parameters, gpointer self) {
    static_cast<PortalGlobalShortcuts*>(self)->handle_shortcut_signal(member, parameters);
  }

  void handle_shortcut_signal(std::string_view member, GVariant* parameters) {
    // A change is recorded only for the current session; the trigger is taken from the "toggle"
    // entry.
    if (member == "ShortcutsChanged") {
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
      const gchar* session = nullptr;
      GVariant* shortcuts = nullptr;
      g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
      if (session_ == session) bound_trigger_ = reported_trigger(shortcuts);
      g_variant_unref(shortcuts);
      return;
    }
    // The timestamp is not relied on: some desktops always send 0.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    // Null pointers skip the timestamp and the options.
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (session_.empty() || session_ != session || std::string_view(id) != kShortcutId) return;
    // The handler is looked up by the bound combination; if that registration was removed
    // meanwhile, the signal is dropped.
    Registration* registration = find(session_shortcut_);
    if (registration == nullptr) return;
    // A held key toggles once: presses while held are dropped, the release ends it.
    const bool pressed = member == "Activated";
    // For example, Activated, Activated, Deactivated gives one Pressed and one Released; a
    // Deactivated with nothing held is dropped.
    if (pressed == held_) return;
    held_ = pressed;
    ShortcutHandler handler = registration->handler;  // the handler may unregister it
    // The combination is copied as well, for the same reason as the handler.
    ParsedHotkey fired = registration->shortcut;
    if (handler) handler(fired, pressed ? ShortcutState::Pressed : ShortcutState::Released);
  }

  GDBusConnection* bus_;
  PortalOptions options_;
  GCancellable* cancellable_;
  // The four fixed signal subscriptions made in the constructor; the Response one is kept apart.
  std::vector<guint> subscriptions_;
  std::vector<Registration> registrations_;
  guint idle_id_ = 0;
  // Set from the start of a request until its answer has been handled; reconcile does nothing
  // while it is set.
  bool busy_ = false;
  Awaiting awaiting_ = Awaiting::SessionCreated;
  guint response_subscription_ = 0;
  std::string request_path_;
  unsigned requests_ = 0;
  ParsedHotkey pending_shortcut_;
  // The combination that last failed; reconcile will not bind it again until it is reset.
  std::optional<ParsedHotkey> failed_;
  // The portal's object path of the live session; empty when there is none.
  std::string session_;
  // The combination the live session was bound with; signals are routed to its registration.
  ParsedHotkey session_shortcut_;
  std::string bound_trigger_;
  // Whether a press has been passed on without its release.
  bool held_ = false;
};

// Used where no global key can be taken: every registration fails with the stored reason, nothing
// counts as registered, and binding() names no owner.
class UnavailableGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit UnavailableGlobalShortcuts(std::string reason) : reason_(std::move(reason)) {}
  bool is_registered(const ParsedHotkey&) override { return false; }
  Result<void> register_shortcut(const ParsedHotkey&, ShortcutHandler) override {
    return make_error(reason_);
  }
  Result<void> unregister_shortcut(const ParsedHotkey& shortcut) override {
    return make_error(describe(shortcut) + " is not registered");
  }
  ShortcutBinding binding() const override { return {.owner = ShortcutBinding::Owner::Nobody}; }

 private:
  std::string reason_;
};

}  // namespace

// An empty WAYLAND_DISPLAY does not count; either variable alone is enough.
bool is_wayland_session() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (wayland != nullptr && *wayland != '\0') ||
         (type != nullptr && std::string_view(type) == "wayland");
}

// Modifiers always come in the order Control, Alt, Shift, Super; for example, Ctrl+Shift+F5 gives
// "CTRL+SHIFT+F5".
std::string portal_trigger(const ParsedHotkey& shortcut) {
  std::string trigger;
  if (shortcut.modifiers.has(Modifier::Control)) trigger += "CTRL+";
  if (shortcut.modifiers.has(Modifier::Alt)) trigger += "ALT+";
  if (shortcut.modifiers.has(Modifier::Shift)) trigger += "SHIFT+";
  if (shortcut.modifiers.has(Modifier::Super)) trigger += "LOGO+";
  return trigger + keysym_name(shortcut.key);
}

// Blocks the caller until the answer comes or the timeout passes. Any call error, such as no
// portal, no such interface or a timeout, gives false, and so does a version that is not a uint32
// or is 0.
bool portal_offers_global_shortcuts(GDBusConnection* bus) {
  GErrorText error;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, &error.error);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool offered =
      g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(value) >= 1;
  g_variant_unref(value);
  g_variant_unref(reply);
  return offered;
}

// The session and binding are made later, on the main loop, after the first registration.
std::shared_ptr<GlobalShortcuts> make_portal_global_shortcuts(GDBusConnection* bus,
                                                              PortalOptions options) {
  return std::make_shared<PortalGlobalShortcuts>(bus, std::move(options));
}

std::shared_ptr<GlobalShortcuts> make_unavailable_global_shortcuts(std::string reason) {
  return std::make_shared<UnavailableGlobalShortcuts>(std::move(reason));
}

}  // namespace q7::platform
