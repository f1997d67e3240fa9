// The X11 key grabs and the StatusNotifierItem against a real X server (Xvfb) and a
// private session bus, each started here and stopped at the end.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/hotkey_tray_fakes.h"
#include "hotkey_tray/hotkey_commands.h"
#include "hotkey_tray/shortcut_service.h"
#include "hotkey_tray/tray_setup.h"
#include "platform/status_notifier_tray.h"
#include "platform/x11_global_shortcuts.h"

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

namespace q7 {
namespace {

using testing::hotkey;

// A child process whose first line on `fd_flag`'s descriptor is read back.
struct Child {
  // -1 means no child: stop() does nothing for it, and start() returns it when pipe() fails.
  pid_t pid = -1;
  // Text up to the first newline the child writes to the pipe. It stays empty if the child exits
  // or fails to exec before writing.
  std::string first_line;

  // Replaces fd_flag in the arguments with the number of the pipe's write end, runs the program,
  // and blocks until it writes a newline or closes the pipe. If fork fails, pid stays -1 and the
  // read sees end of file at once, because the parent has closed the only write end.
  static Child start(std::vector<std::string> argv, const std::string& fd_flag) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
      // Gone with the test process, however it ends.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::close(fds[0]);
      // For example, "--print-address=FD" becomes "--print-address=" followed by the descriptor
      // number. Only the first occurrence in each argument is replaced.
      for (auto& arg : argv) {
        auto at = arg.find(fd_flag);
        if (at != std::string::npos) arg.replace(at, fd_flag.size(), std::to_string(fds[1]));
      }
      // The pointers refer to argv's own strings, which stay alive until execvp replaces the
      // process image. execvp needs the trailing nullptr.
      std::vector<char*> args;
      for (auto& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // Reads one byte at a time and stops at the newline. Because the parent closed its copy of the
    // write end, a child that dies early gives end of file rather than a hang.
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') child.first_line += c;
    ::close(fds[0]);
    return child;
  }
  // Sends SIGTERM and reaps the child. pid is reset so that a second call does nothing.
  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// Runs the default main context until `done` or a generous limit.
bool pump_until(const std::function<bool()>& done, int limit_ms = 5000) {
  // Checks done before each round, so a condition that is already true returns without pumping.
  // Each round drains all ready events of the default main context without blocking, then sleeps 5
  // ms. Once past the deadline it returns false.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The condition is never true, so this always runs the full time. The false result is dropped.
void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

// Returns std::system's raw status; 0 means the shell command exited with 0.
int run(const std::string& command) {
  return std::system(command.c_str());
}

// Runs the real X11 shortcut service on a shared Xvfb. The app is given only AppState and that
// service.
class X11Shortcuts : public ::testing::Test, public testing::HotkeyTrayFixture {
 protected:
  static void SetUpTestSuite() {
    // -displayfd makes Xvfb pick a free display number and write it to the descriptor given in
    // place of "FD".
    xvfb_ = Child::start(
        // -noreset: a test that closes the last client would otherwise meet a
        // server in its reset when it connects.
        {"Xvfb", "-displayfd", "FD", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"},
        "FD");
    // If Xvfb never wrote its number, this is just ":" and SetUp fails on the empty first line.
    display_ = ":" + xvfb_.first_line;
  }
  static void TearDownTestSuite() { xvfb_.stop(); }

  // DISPLAY is exported for code that reads it from the environment. A new service and a new
  // FakeApp are made for each test.
  void SetUp() override {
    ASSERT_NE(xvfb_.first_line, "") << "Xvfb did not start";
    ::setenv("DISPLAY", display_.c_str(), 1);
    // The service is kept in the fixture so tests can ask is_registered directly.
    x11_ = platform::make_x11_global_shortcuts(display_);
    app = std::make_shared<testing::FakeApp>();
    app->states().manage<AppState>(state);
    app->states().manage<platform::GlobalShortcuts>(x11_);
  }

  // Without registrations the service holds no handle of the application, so both go.
  void TearDown() override { (void)register_hotkey(*app, "None"); }

  // DISPLAY is also passed on the command line. A non-zero status fails the test and returns from
  // this helper only.
  void xdotool(const std::string& args) {
    ASSERT_EQ(run("DISPLAY=" + display_ + " xdotool " + args), 0) << args;
  }

  // static inline: one server, started once, shared by every test of the suite.
  static inline Child xvfb_;
  static inline std::string display_;
  std::shared_ptr<platform::GlobalShortcuts> x11_;
};

TEST_F(X11Shortcuts, ACombinationHeldByAnotherClientIsRefused) {
  Display* other = XOpenDisplay(display_.c_str());
  ASSERT_NE(other, nullptr);
  // Another client grabs T with Control plus Mod1, the same mask the ctrl_alt string uses further
  // down for Ctrl+Alt.
  XGrabKey(other, XKeysymToKeycode(other, XK_t), ControlMask | Mod1Mask, DefaultRootWindow(other),
           False, GrabModeAsync, GrabModeAsync);
  // XSync makes sure the grab has reached the server before the service tries the same
  // combination.
  XSync(other, False);

  auto refused = x11_->register_shortcut(hotkey("Ctrl+Alt+T"), nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("already registered"), std::string::npos) << refused.error();
  EXPECT_FALSE(x11_->is_registered(hotkey("Ctrl+Alt+T")));

  // register_hotkey turns the service's refusal into the user-facing sentence, and test_hotkey
  // reports the combination as unavailable.
  auto reply = register_hotkey(*app, "Ctrl+Alt+T");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Hotkey Ctrl+Alt+T is already registered by another application.");
  EXPECT_FALSE(test_hotkey(*app, "Ctrl+Alt+T"));

  // Another combination, and this one once the other client lets it go.
  EXPECT_TRUE(test_hotkey(*app, "Ctrl+Alt+Y"));
  // Closing the other client's connection makes the server drop its grabs, so T becomes free.
  XCloseDisplay(other);
  auto registered = register_hotkey(*app, "Ctrl+Alt+T");
  EXPECT_TRUE(registered.ok()) << registered.error();
  EXPECT_TRUE(x11_->is_registered(hotkey("Ctrl+Alt+T")));
}

TEST_F(X11Shortcuts, PressesToggleOnceAlsoWhenHeldOrWithNumLock) {
  register_default_hotkey(*app);
  ASSERT_TRUE(x11_->is_registered(hotkey("Alt+Space")));

  xdotool("key alt+space");
  ASSERT_TRUE(pump_until([&] { return app->window->visible; }));
  xdotool("key alt+space");
  ASSERT_TRUE(pump_until([&] { return !app->window->visible; }));

  // Held well past the auto-repeat delay: one toggle.
  xdotool("keydown alt+space");
  // 1200 ms is well past the auto-repeat delay named above. Repeated presses must not toggle
  // again.
  pump_for(1200);
  xdotool("keyup space keyup alt");
  pump_for(200);
  EXPECT_TRUE(app->window->visible);
  // Two shows (the first press and the held press) and one hide (the second press).
  auto shows = std::count(app->window->calls.begin(), app->window->calls.end(), "show");
  auto hides = std::count(app->window->calls.begin(), app->window->calls.end(), "hide");
  EXPECT_EQ(shows, 2);
  EXPECT_EQ(hides, 1);

  // Num Lock on adds a modifier bit to the key state, and the grab must still match.
  xdotool("key Num_Lock");
  xdotool("key alt+space");
  EXPECT_TRUE(pump_until([&] { return !app->window->visible; }));
  xdotool("key Num_Lock");

  // A key outside the keyboard map makes xdotool change the map and back; the grab
  // is made again and keeps working.
  xdotool("key Greek_omega");
  // Time for the service to handle the map changes xdotool made.
  pump_for(300);
  xdotool("key alt+space");
  EXPECT_TRUE(pump_until([&] { return app->window->visible; }));

  // Released and re-registered: still one grab, still working.
  ASSERT_TRUE(register_hotkey(*app, "None").ok());
  xdotool("key alt+space");
  pump_for(200);
  // With the registration released, the press changes nothing and the window stays visible.
  EXPECT_TRUE(app->window->visible);
}

// When a keyboard-map change leaves the combination without a key, its grab can't be
// made again: it is no longer reported as registered, and comes back when asked for.
TEST_F(X11Shortcuts, AGrabLostAfterAKeyboardMapChangeIsNoLongerRegistered) {
  auto registered = register_hotkey(*app, "Ctrl+Alt+F9");
  ASSERT_TRUE(registered.ok()) << registered.error();
  ASSERT_TRUE(x11_->is_registered(hotkey("Ctrl+Alt+F9")));

  Display* other = XOpenDisplay(display_.c_str());
  ASSERT_NE(other, nullptr);
  // ::KeyCode is Xlib's key code, written with :: because q7 has its own KeyCode.
  const ::KeyCode code = XKeysymToKeycode(other, XK_F9);
  // 0 means F9 is not in the current keyboard map.
  ASSERT_NE(code, 0);
  int per_code = 0;
  // Saves the per_code keysyms of F9's key so the map can be put back. Xlib allocates the array,
  // and it is released with XFree.
  KeySym* saved = XGetKeyboardMapping(other, code, 1, &per_code);
  // per_code NoSymbol entries remove every level of the key, so no key code produces F9 any more.
  std::vector<KeySym> nothing(static_cast<std::size_t>(per_code), NoSymbol);
  XChangeKeyboardMapping(other, code, per_code, nothing.data(), 1);
  XSync(other, False);
  // The service sees the map change asynchronously, so the main context is pumped until the
  // registration is dropped.
  EXPECT_TRUE(pump_until([&] { return !x11_->is_registered(hotkey("Ctrl+Alt+F9")); }));

  XChangeKeyboardMapping(other, code, per_code, saved, 1);
  XSync(other, False);
  XFree(saved);
  XCloseDisplay(other);
  // Lets the service handle the restoring change before F9 is asked for again.
  pump_for(300);
  auto again = register_hotkey(*app, "Ctrl+Alt+F9");
  EXPECT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(x11_->is_registered(hotkey("Ctrl+Alt+F9")));
}

// Every key grab and ungrab request the X server receives, from any client, in order
// ("grab 65 8", "ungrab 65 8": key code and modifier state).
class KeyGrabRecorder {
 public:
  // Opens two connections: RECORD delivers intercepted data on data_, while the context is
  // created, disabled and freed over control_. If either connection fails, context_ stays 0 and
  // ok() reports false.
  explicit KeyGrabRecorder(const std::string& display)
      : control_(XOpenDisplay(display.c_str())), data_(XOpenDisplay(display.c_str())) {
    if (control_ == nullptr || data_ == nullptr) return;
    // The range spans the GrabKey to UngrabKey request codes. on_data keeps only those two types,
    // so any other request inside the range is dropped.
    XRecordRange* range = XRecordAllocRange();
    range->core_requests.first = X_GrabKey;
    range->core_requests.last = X_UngrabKey;
    // Records every client, both the program's own connection and the test's other connections.
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(control_, False);
    // Enabled asynchronously: intercepted data reaches on_data only while XRecordProcessReplies
    // runs in requests().
    enabled_ = XRecordEnableContextAsync(data_, context_, &KeyGrabRecorder::on_data,
                                         reinterpret_cast<XPointer>(this)) != 0;
  }
  // The context is disabled and freed over the control connection, and synced, before both
  // connections close.
  ~KeyGrabRecorder() {
    if (context_ != 0) {
      XRecordDisableContext(control_, context_);
      XRecordFreeContext(control_, context_);
      XSync(control_, False);
    }
    if (data_ != nullptr) XCloseDisplay(data_);
    if (control_ != nullptr) XCloseDisplay(control_);
  }
  bool ok() const { return enabled_; }
  // What was recorded until now, after `settle_ms` for the program to act.
  std::vector<std::string> requests(int settle_ms) {
    // Pumps for the whole settle time and runs at least once. The main context lets the service
    // react to the map change, and XRecordProcessReplies hands recorded data to on_data. The
    // result is everything recorded since construction.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(settle_ms);
    do {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      XRecordProcessReplies(data_);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return seen_;
  }

 private:
  // Keeps only data sent by clients that has a payload, recording it as "grab <key> <modifiers>"
  // or "ungrab <key> <modifiers>". Every intercept is freed, kept or not.
  static void on_data(XPointer self, XRecordInterceptData* data) {
    auto* recorder = reinterpret_cast<KeyGrabRecorder*>(self);
    if (data->category == XRecordFromClient && data->data != nullptr) {
      const auto* request = reinterpret_cast<const xReq*>(data->data);
      if (request->reqType == X_GrabKey) {
        const auto* grab = reinterpret_cast<const xGrabKeyReq*>(data->data);
        recorder->seen_.push_back("grab " + std::to_string(grab->key) + " " +
                                  std::to_string(grab->modifiers));
      } else if (request->reqType == X_UngrabKey) {
        const auto* ungrab = reinterpret_cast<const xUngrabKeyReq*>(data->data);
        recorder->seen_.push_back("ungrab " + std::to_string(ungrab->key) + " " +
                                  std::to_string(ungrab->modifiers));
      }
    }
    XRecordFreeData(data);
  }

  // Connection used to create, disable and free the context.
  Display* control_;
  // Connection that receives the recorded data.
  Display* data_;
  // 0 while no context exists; the destructor then skips disabling and freeing.
  XRecordContext context_ = 0;
  bool enabled_ = false;
  // Filled only by on_data.
  std::vector<std::string> seen_;
};

// A keyboard-map change (the first key of another keyboard device sends one) must not
// open a moment without the grab: a press then would reach the focused window.
TEST_F(X11Shortcuts, AKeyboardMapChangeLeavesAStillRightGrabAlone) {
  // The recorder starts after registering, so only requests caused by the map change are seen.
  auto registered = register_hotkey(*app, "Alt+Space");
  ASSERT_TRUE(registered.ok()) << registered.error();
  Display* other = XOpenDisplay(display_.c_str());
  ASSERT_NE(other, nullptr);
  KeyGrabRecorder recorder(display_);
  ASSERT_TRUE(recorder.ok()) << "the X server offers no RECORD extension";

  // Another key's map changes, and back.
  const ::KeyCode code = XKeysymToKeycode(other, XK_F8);
  // Every level of F8 becomes Greek_omega and is then restored: two map changes that do not touch
  // Space.
  int per_code = 0;
  KeySym* saved = XGetKeyboardMapping(other, code, 1, &per_code);
  std::vector<KeySym> omega(static_cast<std::size_t>(per_code), XK_Greek_omega);
  XChangeKeyboardMapping(other, code, per_code, omega.data(), 1);
  XChangeKeyboardMapping(other, code, per_code, saved, 1);
  XSync(other, False);
  XFree(saved);
  // No request at all means the grab on Space was neither dropped nor taken again.
  EXPECT_EQ(recorder.requests(400), std::vector<std::string>{});

  xdotool("key alt+space");
  EXPECT_TRUE(pump_until([&] { return app->window->visible; }));
  XCloseDisplay(other);
}

TEST_F(X11Shortcuts, AGrabThatMustChangeIsTakenAnewBeforeTheOldOneGoes) {
  // F9's keysyms move to F10's key code, and the grab must follow before the old one is released.
  ASSERT_TRUE(register_hotkey(*app, "Ctrl+Alt+F9").ok());
  Display* other = XOpenDisplay(display_.c_str());
  ASSERT_NE(other, nullptr);
  const ::KeyCode old_code = XKeysymToKeycode(other, XK_F9);
  const ::KeyCode new_code = XKeysymToKeycode(other, XK_F10);
  int per_code = 0;
  KeySym* old_syms = XGetKeyboardMapping(other, old_code, 1, &per_code);
  // per_code is read again here. It is the same value for the whole map, so it fits both arrays.
  KeySym* new_syms = XGetKeyboardMapping(other, new_code, 1, &per_code);
  // Started only after both mappings are saved.
  KeyGrabRecorder recorder(display_);
  ASSERT_TRUE(recorder.ok()) << "the X server offers no RECORD extension";

  // F9 moves to the key that was F10's: one change of the map for both keys.
  std::vector<KeySym> moved(static_cast<std::size_t>(per_code) * 2, NoSymbol);
  // One XChangeKeyboardMapping call covers a block of consecutive codes starting at the lower one,
  // so the two keys fit in a two-code block only when one is the other plus one.
  const ::KeyCode first = std::min(old_code, new_code);
  if (new_code == first + 1 || old_code == first + 1) {
    moved.assign(static_cast<std::size_t>(per_code) * 2, NoSymbol);
    // F9's keysyms go to the new code's slots, at (new_code - first) × per_code + i, and the old
    // code's slots stay NoSymbol. For example, with per_code 7 and new_code = first + 1, they fill
    // slots 7 to 13.
    for (int i = 0; i < per_code; ++i)
      moved[static_cast<std::size_t>((new_code - first) * per_code + i)] = old_syms[i];
    XChangeKeyboardMapping(other, first, per_code, moved.data(), 2);
  } else {
    // The test body ends here when the two keys are not neighbours.
    GTEST_SKIP() << "F9 and F10 are not neighbours on this keyboard map";
  }
  XSync(other, False);
  auto seen = recorder.requests(400);
  std::vector<std::string> grabs, ungrabs;
  // last_grab is the index of the last grab and first_ungrab the index of the first ungrab;
  // first_ungrab starts past the end.
  std::size_t last_grab = 0, first_ungrab = seen.size();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Prefix test. The recorder only records grabs and ungrabs, so anything else is an ungrab.
    if (seen[i].rfind("grab ", 0) == 0) {
      grabs.push_back(seen[i]);
      last_grab = i;
    } else {
      ungrabs.push_back(seen[i]);
      first_ungrab = std::min(first_ungrab, i);
    }
  }
  // ControlMask (4) | Mod1Mask (8) = "12".
  const std::string ctrl_alt = std::to_string(ControlMask | Mod1Mask);
  ASSERT_FALSE(grabs.empty());
  // Only the first grab and the first ungrab are matched exactly; any later ones may carry other
  // modifier states.
  EXPECT_EQ(grabs.front(), "grab " + std::to_string(new_code) + " " + ctrl_alt);
  ASSERT_FALSE(ungrabs.empty());
  EXPECT_EQ(ungrabs.front(), "ungrab " + std::to_string(old_code) + " " + ctrl_alt);
  // Every grab comes before every ungrab, so there is no moment without a grab.
  EXPECT_LT(last_grab, first_ungrab) << ::testing::PrintToString(seen);
  // After the move, the hotkey must still be reported as registered.
  EXPECT_TRUE(x11_->is_registered(hotkey("Ctrl+Alt+F9")));

  // The map as it was, for the tests after this one.
  std::vector<KeySym> restored(static_cast<std::size_t>(per_code) * 2, NoSymbol);
  // Both codes get back their saved keysyms in one change.
  for (int i = 0; i < per_code; ++i) {
    restored[static_cast<std::size_t>((old_code - first) * per_code + i)] = old_syms[i];
    restored[static_cast<std::size_t>((new_code - first) * per_code + i)] = new_syms[i];
  }
  XChangeKeyboardMapping(other, first, per_code, restored.data(), 2);
  XSync(other, False);
  XFree(old_syms);
  XFree(new_syms);
  XCloseDisplay(other);
  // Lets the service handle the restoring change, so the next test meets a settled grab.
  pump_for(300);
}

// A stand-in tray host: owns the watcher name, records registrations and drives the
// item and its menu over the bus.
class StatusNotifierItemTest : public ::testing::Test, public testing::HotkeyTrayFixture {
 protected:
  // The private bus daemon is shared by the suite. --nofork keeps it as the child that stop()
  // ends, and --print-address writes the bus address to the pipe. Exporting
  // DBUS_SESSION_BUS_ADDRESS points code that uses the session bus at this bus.
  static void SetUpTestSuite() {
    bus_ = Child::start(
        {"dbus-daemon", "--config-file=" Q7_TEST_BUS_CONFIG, "--nofork", "--print-address=FD"},
        "FD");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.first_line.c_str(), 1);
  }
  static void TearDownTestSuite() { bus_.stop(); }

  // host_ acts as the tray host on the same bus. The app holds the fixture's fakes and the real
  // StatusNotifierItem tray service.
  void SetUp() override {
    ASSERT_NE(bus_.first_line, "") << "dbus-daemon did not start";
    GError* error = nullptr;
    // A separate client connection. The message-bus flag makes it register with the daemon, so it
    // gets a unique name and can own well-known names.
    host_ = g_dbus_connection_new_for_address_sync(
        bus_.first_line.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // error->message is read only when the assertion fails, which is the only time error is set.
    ASSERT_NE(host_, nullptr) << error->message;
    // The real tray service, on the same bus.
    app = std::make_shared<testing::FakeApp>();
    app->states().manage<AppState>(state);
    app->states().manage<platform::GlobalShortcuts>(shortcuts);
    app->states().manage<platform::Autostart>(autostart);
    app->states().manage<platform::UrlOpener>(opener);
    app->states().manage<platform::TrayService>(platform::make_status_notifier_tray());
  }
  // Each resource is released only if it was created.
  void TearDown() override {
    if (watcher_id_ != 0) g_dbus_connection_unregister_object(host_, watcher_id_);
    if (host_ != nullptr) g_object_unref(host_);
  }

  // Serves a watcher with only RegisterStatusNotifierItem, recording the service argument and the
  // sender, and then takes the watcher's well-known name. 4 is RequestName's do-not-queue flag.
  // The reply is checked only for being present.
  void become_watcher() {
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "</interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    // static, because the registration keeps pointing at the vtable after this function returns.
    // Property get and set handlers are absent.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          const gchar* service = nullptr;
          // "&s" borrows the string from parameters, and push_back copies it before the invocation
          // is answered.
          g_variant_get(parameters, "(&s)", &service);
          static_cast<StatusNotifierItemTest*>(self)->registered_.push_back({service, sender});
          // A nullptr value sends an empty reply.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    watcher_id_ = g_dbus_connection_register_object(
        host_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        host_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }

  // Calls the item from the host's connection while the item's side keeps running.
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* args) {
    // The call is made asynchronously and the default main context is pumped, so the item served
    // from this process can answer. The result is nullptr on an error, which is dropped, or when
    // no reply arrives within pump_until's limit. The caller owns a non-null result.
    GVariant* result = nullptr;
    bool finished = false;
    struct Pending {
      GVariant** result;
      bool* finished;
    } pending{&result, &finished};
    g_dbus_connection_call(
        host_, item_name_.c_str(), path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          *p->result = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
          *p->finished = true;
        },
        &pending);
    EXPECT_TRUE(pump_until([&] { return finished; }));
    return result;
  }

  // Properties.Get replies with (v); the unwrapped value is returned, and the caller unrefs it.
  GVariant* property(const char* path, const char* interface, const char* name) {
    GVariant* reply = call(path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface, name));
    if (reply == nullptr) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  // Label and toggle state of each menu item, from GetLayout.
  std::vector<std::string> menu_rows() {
    std::vector<std::string> rows;
    // Parent 0, depth -1 for all levels, and no property filter. Child 1 of the reply is the root
    // layout (ia{sv}av), and its child 2 is the array of boxed child layouts.
    GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (reply == nullptr) return rows;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      // Each child is a variant wrapping (ia{sv}av): an id, its properties and its children.
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get_child(child, 0, "i", &id);
      props = g_variant_get_child_value(child, 1);
      const gchar* label = "";
      // -1 stays when the item has no toggle-state, and then the row gets no mark.
      gint32 toggle = -1;
      g_variant_lookup(props, "label", "&s", &label);
      g_variant_lookup(props, "toggle-state", "i", &toggle);
      // For example, id 4 with toggle-state 0 gives "4 Start at Login [ ]".
      rows.push_back(std::to_string(id) + " " + label +
                     (toggle < 0 ? ""
                      : toggle   ? " [x]"
                                 : " [ ]"));
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return rows;
  }

  void click(int menu_id) {
    // Sends dbusmenu's Event with id, "clicked", int32 data 0 and timestamp 0, as a host does for
    // a click.
    GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", menu_id, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }

  // The bus daemon, shared by the whole suite.
  static inline Child bus_;
  GDBusConnection* host_ = nullptr;
  guint watcher_id_ = 0;
  // The item's bus name, taken from its registration with the watcher; call() sends to it.
  std::string item_name_;
  // One entry for each RegisterStatusNotifierItem the watcher receives.
  std::vector<std::pair<std::string, std::string>> registered_;  // service, sender
};

// One item per process: the bus keeps its object paths.
TEST_F(StatusNotifierItemTest, ServesTheHostTheIconAndTheMenu) {
  register_default_hotkey(*app);
  // Set-up must succeed with nobody owning the watcher name yet.
  ASSERT_TRUE(setup_tray(*app).ok());  // no watcher yet: not an error
  pump_for(100);
  EXPECT_TRUE(registered_.empty());
  // Registration happens only after the watcher name appears, so the item watches for it.
  become_watcher();
  ASSERT_TRUE(pump_until([&] { return !registered_.empty(); }));
  item_name_ = registered_[0].first;
  // The name is built from the process id and the count 1.
  EXPECT_EQ(item_name_, "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1");

  GVariant* id = property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Id");
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(g_variant_get_string(id, nullptr), "main");
  g_variant_unref(id);

  GVariant* tooltip = property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip");
  ASSERT_NE(tooltip, nullptr);
  const gchar* title = nullptr;
  // In ToolTip's (sa(iiay)ss), child 2 is the title.
  g_variant_get_child(tooltip, 2, "&s", &title);
  EXPECT_STREQ(title, "Q7 Task Manager");
  g_variant_unref(tooltip);

  GVariant* pixmaps = property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  // IconPixmap holds one (width, height, bytes) entry of 32 × 32 × 4 = 4096 bytes.
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  EXPECT_EQ(g_variant_n_children(bytes), 32u * 32u * 4u);
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);

  GVariant* menu = property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_STREQ(g_variant_get_string(menu, nullptr), "/MenuBar");
  g_variant_unref(menu);

  // Menu ids run from 1 in item order, and the marks mirror the fakes: hotkey registered,
  // autostart off.
  EXPECT_EQ(menu_rows(),
            (std::vector<std::string>{"1 Open/Hide", "2 Enable Hotkey [x]", "3 Change Hotkey",
                                      "4 Start at Login [ ]", "5 Check for Updates", "6 Quit"}));

  // Left click, twice; a right click only asks for the menu.
  for (bool visible : {true, false}) {
    // Activate toggles: first visible, then hidden.
    g_variant_unref(call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                         g_variant_new("(ii)", 10, 10)));
    EXPECT_EQ(app->window->visible, visible);
  }
  // ContextMenu must leave the window as it was.
  g_variant_unref(call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                       g_variant_new("(ii)", 10, 10)));
  EXPECT_FALSE(app->window->visible);

  // Clicks go through the same handlers as a local pick.
  click(1);
  EXPECT_TRUE(app->window->visible);

  // Two clicks turn the hotkey off and then back on.
  click(2);
  EXPECT_TRUE(shortcuts->registered().empty());
  click(2);
  EXPECT_EQ(shortcuts->registered(), std::vector{hotkey("Alt+Space")});

  click(3);
  EXPECT_EQ(app->window->scripts.size(), 1u);

  // The host hears of every change of a mark.
  std::vector<std::string> changes;
  // Subscribes from any sender on /MenuBar. The first child of each signal is an a(ia{sv}) of
  // changed items, recorded as "id=toggle".
  guint subscription = g_dbus_connection_signal_subscribe(
      host_, nullptr, "com.canonical.dbusmenu", "ItemsPropertiesUpdated", "/MenuBar", nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) {
        GVariant* updated = g_variant_get_child_value(parameters, 0);
        for (gsize i = 0; i < g_variant_n_children(updated); ++i) {
          gint32 id = 0;
          GVariant* props = nullptr;
          g_variant_get_child(updated, i, "(i@a{sv})", &id, &props);
          gint32 toggle = -1;
          g_variant_lookup(props, "toggle-state", "i", &toggle);
          static_cast<std::vector<std::string>*>(data)->push_back(std::to_string(id) + "=" +
                                                                  std::to_string(toggle));
          g_variant_unref(props);
        }
        g_variant_unref(updated);
      },
      &changes, nullptr);

  // Each click queries the entry and then switches it, and the mark follows.
  click(4);
  EXPECT_TRUE(autostart->enabled);
  EXPECT_EQ(menu_rows().at(3), "4 Start at Login [x]");
  click(4);
  EXPECT_FALSE(autostart->enabled);
  EXPECT_EQ(menu_rows().at(3), "4 Start at Login [ ]");
  // The first query comes from set-up; each click then adds one query and one switch.
  EXPECT_EQ(autostart->calls, (std::vector<std::string>{"is_enabled", "is_enabled", "enable",
                                                        "is_enabled", "disable"}));

  // Signals arrive asynchronously, so the context is pumped until both are in: one per click, on
  // then off.
  EXPECT_TRUE(pump_until([&] { return changes.size() >= 2; }));
  EXPECT_EQ(changes, (std::vector<std::string>{"4=1", "4=0"}));
  g_dbus_connection_signal_unsubscribe(host_, subscription);

  // Check for Updates opens the store page once.
  click(5);
  EXPECT_EQ(opener->opened.size(), 1u);

  EXPECT_FALSE(app->exit_code.has_value());
  // Quit sets exit code 0.
  click(6);
  EXPECT_EQ(app->exit_code, 0);
}

}  // namespace
}  // namespace q7
