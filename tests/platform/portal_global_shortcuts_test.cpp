// The portal backend against a stand-in of the desktop's GlobalShortcuts portal on a
// private bus: what it asks the desktop for, when, and how it answers the desktop's
// signals.
#include "platform/portal_global_shortcuts.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace q7::platform {
namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

// Hotkeys shared by the tests. kCtrlAltK is used as the second, different key when rebinding.
const ParsedHotkey kAltSpace{{Modifier::Alt}, KeyCode::Space};
const ParsedHotkey kCtrlAltK{{Modifier::Control, Modifier::Alt}, KeyCode::KeyK};

// Iterates the default main context until `done` or about 5 s.
bool spin_until(const std::function<bool()>& done) {
  // 500 rounds of about 10 ms each give the 5 s limit. Before each check, the inner loop drains
  // every ready source, so a signal that has already arrived is handled before done() is asked.
  for (int i = 0; i < 500; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A short while of the main loop, to see that nothing (more) happens.
void spin_a_while() {
  // About 200 ms, after which tests count calls or callbacks to see that no late one turned up.
  for (int i = 0; i < 20; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Introspection data for the two portal methods and the version property. BindShortcuts takes a
// session, a shortcut list, a string and options, which matches the format that on_portal_call
// unpacks.
const char* kPortalXml =
    "<node>"
    "<interface name='org.freedesktop.portal.GlobalShortcuts'>"
    "<method name='CreateSession'><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='BindShortcuts'><arg type='o' direction='in'/>"
    "<arg type='a(sa{sv})' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";
// Each session object offers only Close, which the backend calls when it drops a session.
const char* kSessionXml =
    "<node><interface name='org.freedesktop.portal.Session'><method name='Close'/></interface>"
    "</node>";

// The desktop's side: answers each request with a Response on the request's object,
// as the portal does, and records the calls.
class StandInPortal {
 public:
  // Serves on a thread of its own, so a blocking call of the code under test is answered.
  explicit StandInPortal(const std::string& address) : address_(address) {
    // The constructor waits on this future until serve() has connected, registered the object and
    // asked for the name, so a test can use the portal as soon as construction returns.
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
      // Making context_ the thread default before serve() runs ties the connection's method
      // dispatch to this thread's loop rather than to the test thread's default context.
      g_main_context_push_thread_default(context_);
      serve();
      ready.set_value();
      // Runs until the destructor quits the loop. The connection is then closed and released on
      // this same thread.
      g_main_loop_run(loop_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
      g_main_context_pop_thread_default(context_);
    });
    started.wait();
  }
  ~StandInPortal() {
    // The loop belongs to the server thread, so the quit is queued onto that thread's context
    // rather than called from here. The thread is joined before anything it uses is freed.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_dbus_node_info_unref(portal_info_);
    g_dbus_node_info_unref(session_info_);
  }

  // Returns a copy under the lock, because the server thread appends while the test thread reads.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::string last_session() {
    std::lock_guard lock(mutex_);
    return last_session_;
  }
  // A non-empty trigger replaces the bound preferred trigger in every later BindShortcuts answer.
  void set_reported_trigger(std::string trigger) {
    std::lock_guard lock(mutex_);
    reported_trigger_ = std::move(trigger);
  }
  // Applies to every later Response, CreateSession's included, so a non-zero code stops the
  // backend at its first step.
  void set_response_code(guint32 code) {
    std::lock_guard lock(mutex_);
    response_code_ = code;
  }

  // Broadcasts Activated or Deactivated with a timestamp of 0, so the backend must filter by
  // session and shortcut id itself. The flush sends the signal out before the test starts
  // spinning.
  void emit(const char* member, const std::string& session, const char* id) {
    g_dbus_connection_emit_signal(
        connection_, nullptr, kPath, kInterface, member,
        g_variant_new("(osta{sv})", session.c_str(), id, guint64{0}, nullptr), nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }
  // Sends the session with a one-entry list whose trigger_description is the new trigger, as when
  // the user changes the key in the desktop's settings.
  void emit_shortcuts_changed(const std::string& session, const std::string& trigger) {
    g_dbus_connection_emit_signal(
        connection_, nullptr, kPath, kInterface, "ShortcutsChanged",
        g_variant_new("(o@a(sa{sv}))", session.c_str(), shortcut_list(trigger)), nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  void serve() {
    // Connects to the private bus as an ordinary client and registers the portal object first.
    // Only then does it request the portal's well-known name, so the object already exists once
    // clients can find that name. A failed request only leaves owned null.
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_dbus_connection_register_object(connection_, kPath, portal_info_->interfaces[0],
                                      &kPortalVTable, this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned != nullptr) g_variant_unref(owned);
  }

  // Builds a list with the single id "toggle" and its trigger_description. Both answers and the
  // ShortcutsChanged signal use this same shape.
  static GVariant* shortcut_list(const std::string& trigger) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "trigger_description",
                          g_variant_new_string(trigger.c_str()));
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&list, "(sa{sv})", "toggle", &properties);
    return g_variant_builder_end(&list);
  }

  // Turns a unique bus name into a path element: ":1.42" loses its leading colon and its dots
  // become underscores, giving "1_42".
  static std::string sender_part(const gchar* sender) {
    std::string part = sender + 1;
    for (char& c : part) {
      if (c == '.') c = '_';
    }
    return part;
  }

  // Writes each entry as id:preferred_trigger (description), with entries run together. A key that
  // is absent gives an empty part, for example "toggle:ALT+space (Show or hide Q7 Task Manager)".
  static std::string describe_shortcuts(GVariant* shortcuts) {
    std::string text;
    GVariantIter iter;
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    g_variant_iter_init(&iter, shortcuts);
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
      const gchar* trigger = "";
      const gchar* description = "";
      g_variant_lookup(properties, "preferred_trigger", "&s", &trigger);
      g_variant_lookup(properties, "description", "&s", &description);
      text += std::string(id) + ":" + trigger + " (" + description + ")";
      g_variant_unref(properties);
    }
    return text;
  }

  void respond(const std::string& request, const gchar* sender, guint32 code, GVariant* results) {
    // The Response is sent only to the caller, from the request's path, with the given code and
    // results.
    g_dbus_connection_emit_signal(connection_, sender, request.c_str(),
                                  "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", code, results), nullptr);
  }

  static void on_portal_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
    // Any method other than CreateSession is handled as BindShortcuts, since the XML declares only
    // those two.
    auto* self = static_cast<StandInPortal*>(data);
    GVariant* options = nullptr;
    std::string session;
    std::string shortcuts;
    if (g_strcmp0(method, "CreateSession") == 0) {
      g_variant_get(parameters, "(@a{sv})", &options);
      const gchar* token = "";
      // The session path is built from the caller's name and its session_handle_token, much as the
      // request path is built further down.
      g_variant_lookup(options, "session_handle_token", "&s", &token);
      if (GVariant* list = g_variant_lookup_value(options, "shortcuts", nullptr)) {
        shortcuts = describe_shortcuts(list);
        g_variant_unref(list);
      }
      session = std::string("/org/freedesktop/portal/desktop/session/") + sender_part(sender) +
                "/" + token;
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::string("CreateSession ") + token + " " + shortcuts);
      // The Close object is registered only for a path not seen before, because registering the
      // same path a second time fails.
      if (self->sessions_.insert(session).second) {
        g_dbus_connection_register_object(self->connection_, session.c_str(),
                                          self->session_info_->interfaces[0], &kSessionVTable, self,
                                          nullptr, nullptr);
      }
    } else {
      const gchar* handle = nullptr;
      GVariant* list = nullptr;
      g_variant_get(parameters, "(&o@a(sa{sv})&s@a{sv})", &handle, &list, nullptr, &options);
      session = handle;
      shortcuts = describe_shortcuts(list);
      {
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back("BindShortcuts " + shortcuts);
      }
      // The trigger as the desktop reports it.
      GVariantIter iter;
      const gchar* id = nullptr;
      GVariant* properties = nullptr;
      g_variant_iter_init(&iter, list);
      // Keeps the last entry's preferred trigger. With the single "toggle" entry, that is the
      // trigger just asked for.
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
        const gchar* trigger = "";
        g_variant_lookup(properties, "preferred_trigger", "&s", &trigger);
        std::lock_guard lock(self->mutex_);
        self->bound_preferred_ = trigger;
        g_variant_unref(properties);
      }
      g_variant_unref(list);
    }
    const gchar* token = "";
    g_variant_lookup(options, "handle_token", "&s", &token);
    // The request path comes from the options' handle_token and is returned as the method's reply
    // before the Response is emitted, so the reply always reaches the client first.
    std::string request =
        std::string("/org/freedesktop/portal/desktop/request/") + sender_part(sender) + "/" + token;
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));

    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    // CreateSession answers with session_handle and remembers it for last_session(). BindShortcuts
    // answers with the reported trigger if one is set, and otherwise with the preferred trigger
    // just bound. So set_reported_trigger("Meta+Space") makes an ALT+space binding report
    // Meta+Space.
    if (g_strcmp0(method, "CreateSession") == 0) {
      g_variant_builder_add(&results, "{sv}", "session_handle",
                            g_variant_new_string(session.c_str()));
      std::lock_guard lock(self->mutex_);
      self->last_session_ = session;
    } else {
      std::lock_guard lock(self->mutex_);
      std::string trigger =
          self->reported_trigger_.empty() ? self->bound_preferred_ : self->reported_trigger_;
      g_variant_builder_add(&results, "{sv}", "shortcuts", shortcut_list(trigger));
    }
    guint32 code = 0;
    {
      std::lock_guard lock(self->mutex_);
      code = self->response_code_;
    }
    self->respond(request, sender, code, g_variant_builder_end(&results));
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GError**, gpointer) {
    // Reports version 1 whatever property is asked for.
    return g_variant_new_uint32(1);
  }

  static void on_session_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                              const gchar*, GVariant*, GDBusMethodInvocation* invocation,
                              gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    std::lock_guard lock(self->mutex_);
    // Records "Close " followed by the session path, so tests can match it against last_session().
    self->calls_.push_back(std::string("Close ") + path);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // The two tables are defined after the class, because they refer to its static callbacks.
  static const GDBusInterfaceVTable kPortalVTable;
  static const GDBusInterfaceVTable kSessionVTable;

  std::string address_;
  // Members are initialised in declaration order, so context_ must come before loop_, which is
  // created on it.
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
  GDBusConnection* connection_ = nullptr;
  // The parsed interfaces are indexed directly in serve() and on_portal_call, and are freed in the
  // destructor.
  GDBusNodeInfo* portal_info_ = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
  GDBusNodeInfo* session_info_ = g_dbus_node_info_new_for_xml(kSessionXml, nullptr);
  // Guards every field below it, since the server thread writes them while the test thread reads
  // or sets them.
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::string last_session_;
  std::string reported_trigger_;  // empty: the preferred trigger is reported
  guint32 response_code_ = 0;     // non-zero: every request is answered with it
  // The preferred trigger from the last BindShortcuts call, reported when no override is set.
  std::string bound_preferred_;
  // Session paths that already have a Close object registered.
  std::set<std::string> sessions_;
};

// Holds the method handler and the property getter. There is no setter, because the only property
// is read-only.
const GDBusInterfaceVTable StandInPortal::kPortalVTable = {
    &StandInPortal::on_portal_call, &StandInPortal::on_get_property, nullptr, {}};
const GDBusInterfaceVTable StandInPortal::kSessionVTable = {
    &StandInPortal::on_session_call, nullptr, nullptr, {}};

class PortalGlobalShortcutsTest : public ::testing::Test {
 protected:
  // Starts a bus daemon that prints its address on stdout. Its child is not reaped here, so that
  // TearDown can wait for it.
  void SetUp() override {
    // A private bus of the tests' own configuration; no service of the machine's.
    gchar* argv[] = {
        const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--config-file=" Q7_TEST_BUS_CONFIG),
        const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr};
    // Q7_TEST_BUS_CONFIG is a path string joined into the option at compile time.
    int out = -1;
    ASSERT_TRUE(g_spawn_async_with_pipes(
        nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH),
        nullptr, nullptr, &bus_pid_, nullptr, &out, nullptr, nullptr));
    std::string address;
    char c = 0;
    // Reads the address one byte at a time up to the newline. The loop stops at a 10 s silence, at
    // end of file or at a read error, leaving the address empty and failing the assertion below.
    pollfd fd{out, POLLIN, 0};
    while (poll(&fd, 1, 10'000) > 0 && read(out, &c, 1) == 1 && c != '\n') address += c;
    close(out);
    ASSERT_FALSE(address.empty());
    portal_ = std::make_unique<StandInPortal>(address);
    client_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    shortcuts_.reset();
    spin_a_while();
    if (client_ != nullptr) g_object_unref(client_);
    portal_.reset();
    kill(bus_pid_, SIGTERM);
    waitpid(bus_pid_, nullptr, 0);
    g_spawn_close_pid(bus_pid_);
  }

  // Replaces any backend made earlier. settings_place is passed through unchanged into binding().
  GlobalShortcuts& make(PortalOptions options = {.settings_place = "System Settings → Shortcuts"}) {
    shortcuts_ = make_portal_global_shortcuts(client_, std::move(options));
    return *shortcuts_;
  }
  bool bound_to(const std::string& trigger) {
    // The binding arrives through Response and ShortcutsChanged signals handled on the main
    // context, so it is polled rather than read once.
    return spin_until([&] { return shortcuts_->binding().trigger == trigger; });
  }

  GPid bus_pid_{};
  std::unique_ptr<StandInPortal> portal_;
  GDBusConnection* client_ = nullptr;
  std::shared_ptr<GlobalShortcuts> shortcuts_;
};

// Modifiers are joined by + in a fixed order before the key's name. For example, Control and Alt
// with K give CTRL+ALT+k, and a key with no modifiers is its name alone.
TEST(PortalTrigger, NamesModifiersAndTheKeysKeysym) {
  struct Case {
    ParsedHotkey hotkey;
    const char* trigger;
  };
  for (const Case& c : {
           Case{kAltSpace, "ALT+space"},
           Case{kCtrlAltK, "CTRL+ALT+k"},
           Case{{{Modifier::Shift, Modifier::Super}, KeyCode::F12}, "SHIFT+LOGO+F12"},
           Case{{{Modifier::Control}, KeyCode::Digit5}, "CTRL+5"},
           Case{{{}, KeyCode::Enter}, "Return"},
           Case{{{Modifier::Alt}, KeyCode::Backspace}, "ALT+BackSpace"},
           Case{{{Modifier::Alt}, KeyCode::Escape}, "ALT+Escape"},
       }) {
    EXPECT_EQ(portal_trigger(c.hotkey), c.trigger) << describe(c.hotkey);
  }
}

TEST_F(PortalGlobalShortcutsTest, BindsOneShortcutUnderTheFixedTokenAndReportsTheDesktopsTrigger) {
  auto& shortcuts = make();
  // Registration succeeds at once, while the trigger appears only after both Responses have been
  // handled.
  ASSERT_TRUE(shortcuts.register_shortcut(kAltSpace, nullptr).ok());
  EXPECT_TRUE(shortcuts.is_registered(kAltSpace));
  EXPECT_EQ(shortcuts.binding().owner, ShortcutBinding::Owner::Desktop);
  EXPECT_EQ(shortcuts.binding().settings_place, "System Settings → Shortcuts");
  ASSERT_TRUE(bound_to("ALT+space"));
  // Both calls carry the one shortcut, and the session token is always q7_tasks.
  const std::string toggle = "toggle:ALT+space (Show or hide Q7 Task Manager)";
  EXPECT_EQ(portal_->calls(), (std::vector<std::string>{"CreateSession q7_tasks " + toggle,
                                                        "BindShortcuts " + toggle}));

  // The user changes the key in the desktop's settings.
  portal_->emit_shortcuts_changed(portal_->last_session(), "Meta+T");
  // The change signal alone updates the binding; no further call reaches the portal.
  EXPECT_TRUE(bound_to("Meta+T"));
}

TEST_F(PortalGlobalShortcutsTest,
       ARebindClosesTheSessionFirstAndATestRegistrationNeverReachesTheDesktop) {
  auto& shortcuts = make();
  ASSERT_TRUE(shortcuts.register_shortcut(kAltSpace, nullptr).ok());
  ASSERT_TRUE(bound_to("ALT+space"));
  const std::string first_session = portal_->last_session();

  // As test_hotkey does: made and dropped within one call.
  ASSERT_TRUE(shortcuts.register_shortcut(kCtrlAltK, nullptr).ok());
  // A second registration of a key that is already registered is refused.
  EXPECT_FALSE(shortcuts.register_shortcut(kCtrlAltK, nullptr).ok());
  ASSERT_TRUE(shortcuts.unregister_shortcut(kCtrlAltK).ok());
  spin_a_while();
  // A key registered and unregistered without the loop running in between causes no portal
  // traffic, so only the first two calls exist.
  EXPECT_EQ(portal_->calls().size(), 2u);

  // As register_hotkey does: the old one goes, the new one comes.
  ASSERT_TRUE(shortcuts.unregister_shortcut(kAltSpace).ok());
  ASSERT_TRUE(shortcuts.register_shortcut(kCtrlAltK, nullptr).ok());
  ASSERT_TRUE(bound_to("CTRL+ALT+k"));
  // The old session is closed before the new one is created, which gives exactly three more calls
  // in this order.
  ASSERT_EQ(portal_->calls().size(), 5u);
  EXPECT_EQ(portal_->calls()[2], "Close " + first_session);
  // rfind with position 0 returns 0 only when the string starts with the given prefix.
  EXPECT_EQ(portal_->calls()[3].rfind("CreateSession q7_tasks toggle:CTRL+ALT+k", 0), 0u);
  EXPECT_EQ(portal_->calls()[4].rfind("BindShortcuts toggle:CTRL+ALT+k", 0), 0u);

  // Switched off: the session goes and nothing is bound.
  ASSERT_TRUE(shortcuts.unregister_shortcut(kCtrlAltK).ok());
  // Unregistering a key that is no longer registered fails.
  EXPECT_FALSE(shortcuts.unregister_shortcut(kCtrlAltK).ok());
  // Close is sent asynchronously, so the test waits for the sixth call.
  ASSERT_TRUE(spin_until([&] { return portal_->calls().size() == 6u; }));
  EXPECT_EQ(portal_->calls()[5].rfind("Close ", 0), 0u);
  EXPECT_EQ(shortcuts.binding().trigger, "");
}

TEST_F(PortalGlobalShortcutsTest, APressTogglesOnceHoweverOftenTheDesktopRepeatsIt) {
  auto& shortcuts = make();
  std::vector<std::string> seen;
  ASSERT_TRUE(shortcuts
                  .register_shortcut(kAltSpace,
                                     [&](const ParsedHotkey& fired, ShortcutState state) {
                                       EXPECT_EQ(fired, kAltSpace);
                                       // Holds every state the callback receives, in order.
                                       seen.push_back(state == ShortcutState::Pressed ? "pressed"
                                                                                      : "released");
                                     })
                  .ok());
  ASSERT_TRUE(bound_to("ALT+space"));
  const std::string session = portal_->last_session();

  portal_->emit("Activated", session, "toggle");
  // Two Activated signals with no Deactivated between them count as one press.
  portal_->emit("Activated", session, "toggle");  // held: the desktop repeats
  portal_->emit("Deactivated", session, "toggle");
  // Another program's session, or another shortcut id, is not ours.
  portal_->emit("Activated", "/org/freedesktop/portal/desktop/session/1_99/other", "toggle");
  // Another session's path, or another id, is ignored. The final Activated after the Deactivated
  // is a new press, which gives three entries in all.
  portal_->emit("Activated", session, "something_else");
  portal_->emit("Activated", session, "toggle");
  ASSERT_TRUE(spin_until([&] { return seen.size() >= 3; }));
  // Spinning on after three entries shows that no extra callback follows.
  spin_a_while();
  EXPECT_EQ(seen, (std::vector<std::string>{"pressed", "released", "pressed"}));
}

TEST_F(PortalGlobalShortcutsTest, ARefusalLeavesTheKeyUnboundWithoutAskingAgain) {
  // Any non-zero code is a refusal. Here CreateSession is refused, so BindShortcuts is never sent.
  portal_->set_response_code(2);
  auto& shortcuts = make();
  ASSERT_TRUE(shortcuts.register_shortcut(kAltSpace, nullptr).ok());
  ASSERT_TRUE(spin_until([&] { return !portal_->calls().empty(); }));
  spin_a_while();
  // The refusal is not retried: only the first call ever arrives.
  EXPECT_EQ(portal_->calls().size(), 1u);
  EXPECT_EQ(shortcuts.binding().trigger, "");
  // A new registration asks again.
  portal_->set_response_code(0);
  // Unregistering after a refusal still succeeds, and the next registration starts a new session.
  ASSERT_TRUE(shortcuts.unregister_shortcut(kAltSpace).ok());
  ASSERT_TRUE(shortcuts.register_shortcut(kCtrlAltK, nullptr).ok());
  EXPECT_TRUE(bound_to("CTRL+ALT+k"));
}

TEST_F(PortalGlobalShortcutsTest, TheDesktopsAnswerIsWhatTheBindingReports) {
  // A desktop that keeps its own trigger (the key is another program's, or the user chose).
  portal_->set_reported_trigger("Meta+Space");
  // The binding follows the trigger the desktop answers with, not the one that was asked for.
  auto& shortcuts = make();
  ASSERT_TRUE(shortcuts.register_shortcut(kAltSpace, nullptr).ok());
  EXPECT_TRUE(bound_to("Meta+Space"));
}

TEST_F(PortalGlobalShortcutsTest, TheProbeSeesTheInterfaceAndAMissingPortal) {
  EXPECT_TRUE(portal_offers_global_shortcuts(client_));
  portal_.reset();
  EXPECT_FALSE(portal_offers_global_shortcuts(client_));
}

TEST(UnavailableGlobalShortcuts, RefusesEveryKeyWithTheReason) {
  // Every key is refused with the given reason as the error text, and nothing is recorded as
  // bound.
  auto shortcuts = make_unavailable_global_shortcuts("bind the command instead");
  auto refused = shortcuts->register_shortcut(kAltSpace, nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "bind the command instead");
  EXPECT_FALSE(shortcuts->is_registered(kAltSpace));
  EXPECT_EQ(shortcuts->binding().owner, ShortcutBinding::Owner::Nobody);
}

}  // namespace
}  // namespace q7::platform
