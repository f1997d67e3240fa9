// The GTK 3 + WebKitGTK 4.1 runtime behind Builder/App/AppHandle. GTK and WebKit are
// touched on the main thread only; other threads post work there, in order.
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <malloc.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/fatal.h"
#include "common/log.h"
#include "framework/app.h"
#include "framework/assets.h"
#include "framework/bridge_messages.h"
#include "framework/bridge_script.h"
#include "framework/builtin_extensions.h"
#include "framework/native_window.h"
#include "framework/permissions.h"
#include "framework/startup_report.h"
#include "framework/web_view_settings.h"
#include "platform/tls_trust.h"
#include "platform/url_opener.h"

namespace q7::fw {
namespace {

constexpr const char* kScheme = "q7";
constexpr const char* kOrigin = "q7://localhost";  // == kOwnOrigin
// Name of the message handler with reply; create() also uses it as the detail of the reply signal.
constexpr const char* kMessageChannel = "q7";

// Only the exact value "1" turns a flag on; "true", "yes" or "01" do not.
bool env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string(value) == "1";
}

// C-string form of the origin check; a null URI, as from a view with nothing loaded, counts as
// foreign.
bool is_own_origin(const char* uri) {
  return uri != nullptr && fw::is_own_origin(std::string_view(uri));
}

// 32 hex digits, one random_device draw reduced modulo 16 for each. The token goes into the bridge
// script and must come back on every page message and console line.
std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token.push_back(kHex[device() % 16]);
  return token;
}

// Creates base/package with owner-only permissions. chmod follows because g_mkdir_with_parents
// leaves an existing directory as it is, so one that already existed with wider permissions is
// narrowed too. Either failure returns the errno text.
Result<std::string> private_dir(const std::string& base, const std::string& package) {
  std::string path = base + "/" + package;
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
    return make_error("cannot create " + path + ": " + g_strerror(errno));
  if (::chmod(path.c_str(), 0700) != 0)
    return make_error("cannot restrict " + path + ": " + g_strerror(errno));
  return path;
}

class GtkApp;

// One top-level window with its web view.
class GtkWindowImpl : public NativeWindow {
 public:
  GtkWindowImpl(GtkApp& app, WindowConfig config) : app_(app), config_(std::move(config)) {}

  Result<void> create();  // main thread
  // The handover timer, the key hold and the global X filter all call back into this object, so
  // they are let go before the widget is destroyed.
  void destroy() {        // main thread
    if (key_handover_timer_ != 0) g_source_remove(key_handover_timer_);
    key_handover_timer_ = 0;
    if (key_hold_) std::exchange(key_hold_, nullptr)->release(nullptr);
    gdk_window_remove_filter(nullptr, &GtkWindowImpl::on_any_x_event, this);
    if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
  }

  std::string label() const override { return config_.label; }
  Result<bool> is_visible() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> show_for_page_load() override;
  Result<void> set_focus_for_page_load() override;
  Result<void> minimize() override;
  Result<void> eval(const std::string& script, ScriptDone done = nullptr) override;
  void take_held_keys(std::shared_ptr<platform::KeyboardHold> hold) override;
  Result<void> center() override;
  Result<void> close() override;
  Result<void> start_dragging() override;
  Result<void> set_position(PhysicalPosition position) override;
  Result<PhysicalSize> outer_size() override;
  Result<std::optional<MonitorInfo>> primary_monitor() override;
  Result<std::vector<MonitorInfo>> available_monitors() override;
  Result<bool> is_always_on_top() override;
  Result<void> set_always_on_top(bool on_top) override;

  // Main thread only.
  WebKitWebView* web_view() const { return view_; }
  // The remote service's script for the pages loaded from now on.
  void set_remote_script(const std::string& script);
  // Whether the event was handed to the window's page.
  bool deliver_event(const std::string& event, const std::string& payload_json);

 private:
  template <class F>
  auto on_main(F work) -> decltype(work());
  Result<void> require_window() const;
  void apply_functions();
  void present();
  bool on_screen_now() const;
  void show_now();
  Result<void> focus_now();
  GdkMonitor* primary_gdk_monitor() const;
  MonitorInfo describe_monitor(GdkMonitor* monitor, const GdkRectangle& primary) const;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static GdkFilterReturn on_any_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_key_handover(gpointer self);
  // The held keys: taken from the hold once the display gives the window the focus
  // (GTK hears of that focus only once the hold has let go), then typed into it.
  void take_keys_from_hold();
  void type_held_keys();
  void type_held_keys_soon();
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_close_request(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  GtkApp& app_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;  // owned by view_
  // Our reference to the remote service's user script; set_remote_script removes and replaces it,
  // and on_destroy drops it.
  WebKitUserScript* remote_script_ = nullptr;
  // The always-on-top state asked for, or changed from outside while the window is on
  // screen. A window manager forgets it when the window is withdrawn (hidden), so
  // each map asks for it again, and what it reports while withdrawn is not taken.
  bool keep_above_ = false;
  // Set on map and cleared on unmap and hide; keep-above changes are taken from the window manager
  // only while it is true.
  bool on_screen_ = false;
  // Unmaps asked for by hide() that the display has not answered yet. Without a
  // window manager that speaks the hidden state, GDK reads an unmap that lands
  // after the next show as an iconify: one of ours is not a minimise.
  int own_unmaps_pending_ = 0;
  // Set when the display's unmap for one of our hides arrives while the window is visible again,
  // so the iconify GDK reports next is that unmap.
  bool own_unmap_being_read_ = false;
  // Latched by on_window_state from own_unmap_being_read_, so on_screen_now still counts the
  // window as on screen.
  bool iconified_by_own_unmap_ = false;
  // Whether the page load under way may still show and focus the window: not after
  // anything else changed whether it is on screen, nor for the reload after the web
  // process ended, which the user did not ask for.
  bool page_load_may_show_ = true;
  // Set just before the reload after the web process ended; the next LOAD_STARTED consumes it.
  bool reload_after_crash_ = false;
  // Keyboard hold handed over by take_held_keys, kept until its keys are taken or it is released.
  std::shared_ptr<platform::KeyboardHold> key_hold_;
  // Keys the hold gave back, in order, waiting for type_held_keys.
  std::vector<platform::HeldKey> keys_to_type_;
  // True from the hold handing its keys over until they are typed; type_held_keys does nothing
  // otherwise, so the timer and the idle call between them type the keys only once.
  bool keys_taken_ = false;
  bool key_handover_waits_ = false;  // for the page's answer
  guint key_handover_timer_ = 0;
  // The last single button press in the view: start_dragging checks its button and uses its
  // timestamp.
  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  } last_press_;
};

// The running application. It owns the context, the page set, the extensions with their command
// router, the windows, the native listeners and the main-thread work queue. It is held by
// shared_ptr so posted work and worker threads can keep it alive or watch it weakly.
class GtkApp : public AppHandle, public std::enable_shared_from_this<GtkApp> {
 public:
  GtkApp(AppContext context, std::unique_ptr<StateRegistry> states,
         std::vector<Extension> extensions, CommandHandler handler, SetupHook setup)
      : context_(std::move(context)),
        assets_(*context_.assets),
        states_(std::move(states)),
        extensions_(std::move(extensions)),
        setup_(std::move(setup)),
        main_thread_(std::this_thread::get_id()),
        token_(random_token()),
        automation_(env_flag("Q7_AUTOMATION")),
        console_(env_flag("Q7_CONSOLE")) {
    // The router is filled before any window exists, so the first page message already finds every
    // extension's commands and every grant.
    router_.set_grants(context_.grants);
    router_.set_handler(std::move(handler));
    for (const auto& ext : extensions_) router_.add_extension(ext);
  }

  Result<void> init_runtime();
  int run();
  void close_web_runtime();

  // AppHandle
  std::shared_ptr<Window> get_window(const std::string& label) override {
    // Locked because commands and emitters can look windows up from any thread.
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  Result<void> emit(const std::string& event, const OrderedJson& payload) override;
  ListenerId listen(const std::string& event, EventHandler handler) override {
    std::lock_guard lock(listeners_mutex_);
    // Ids start at 1 and only grow, so an id that was unlistened is never handed out again.
    const ListenerId id = next_listener_++;
    listeners_.emplace(id, std::make_pair(event, std::move(handler)));
    return id;
  }
  void unlisten(ListenerId id) override {
    std::lock_guard lock(listeners_mutex_);
    listeners_.erase(id);
  }
  void exit(int code) override {
    // The first request decides the exit code (closing windows on the way out follows).
    bool expected = false;
    // Later calls keep the first code but still post a quit, which the gtk_main_level check skips
    // once the loop is gone.
    if (exit_requested_.compare_exchange_strong(expected, true)) exit_code_ = code;
    post([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }
  void run_on_main(std::function<void()> work) override { post(std::move(work)); }
  StateRegistry& states() override { return *states_; }
  std::shared_ptr<AppHandle> handle() override { return shared_from_this(); }

  // Framework internals.
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Main thread: a window's page starts over (see Extension::on_page_reset).
  void page_reset() {
    // Called from on_load_changed at commit and from on_web_process_terminated.
    for (const auto& ext : extensions_)
      if (ext.on_page_reset) ext.on_page_reset(*this);
  }
  bool running() const { return running_; }
  void post(std::function<void()> work);
  const AppContext& context() const { return context_; }
  WebKitWebContext* web_context() const { return web_context_; }
  bool automation() const { return automation_; }
  bool console() const { return console_; }
  std::string page_script() const;
  void set_remote_service(std::optional<RemoteService> service) { remote_ = std::move(service); }
  // The remote service's script for a page starting now ("" without one).
  std::string remote_page_script() const {
    // Reads remote_problem_, so once a certificate problem has been recorded, every page starting
    // later is given it.
    return remote_ ? remote_->page_script(remote_problem_) : std::string();
  }
  void window_destroyed(const std::string& label);
  void open_externally(const std::string& uri);
  gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply);
  void on_console_message(JSCValue* value);

 private:
  static gboolean drain(gpointer self);
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static void on_decoded(GObject*, GAsyncResult* result, gpointer);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  std::string handle_message(const std::string& text, const char* page_uri);
  std::string current_page_uri();
  void check_remote_certificate();
  void remote_problem(const std::string& problem);

  AppContext context_;
  AssetSet assets_;
  RecentAssets recent_assets_;  // main thread only (the scheme handler)
  // Requests waiting for an entry a worker is decoding, by path (main thread only).
  std::map<std::string, std::vector<WebKitURISchemeRequest*>> decoding_;
  std::unique_ptr<StateRegistry> states_;
  std::vector<Extension> extensions_;
  CommandRouter router_;
  SetupHook setup_;
  std::thread::id main_thread_;
  // Random for each run; every page message and console line must carry it to be accepted.
  std::string token_;
  bool automation_;
  bool console_;
  std::optional<RemoteService> remote_;
  std::string remote_problem_;  // main thread
  WebKitWebContext* web_context_ = nullptr;
  // True only while run() is inside gtk_main; emit and on_main refuse work while it is false.
  std::atomic<bool> running_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<bool> exit_requested_{false};

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  // True while a drain is queued on the main loop, so a burst of posts schedules a single idle
  // source.
  bool drain_scheduled_ = false;
  // Set once run() has left gtk_main; from then on post discards work instead of queueing it.
  bool stopped_ = false;

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkWindowImpl>> windows_;

  std::mutex listeners_mutex_;
  std::map<ListenerId, std::pair<std::string, EventHandler>> listeners_;
  ListenerId next_listener_ = 1;
};

// ---------------------------------------------------------------- GtkApp

void GtkApp::post(std::function<void()> work) {
  // Work runs on the main loop in the order it was posted; a post made while a drain is already
  // scheduled only appends to the queue.
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex_);
    if (stopped_) return;  // the loop is gone: whoever waits on the work hears so
    queue_.push_back(std::move(work));
    if (!drain_scheduled_) drain_scheduled_ = schedule = true;
  }
  // The idle source is added outside the lock; the drain takes the same mutex.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GtkApp::drain, this, nullptr);
}

// Pops one item at a time and runs it unlocked, so work may post more work, which joins this same
// drain without deadlocking. An exception from one item is logged and the next item runs. The
// source removes itself only when it finds the queue empty, and clears drain_scheduled_ under the
// lock, so a post that comes after that schedules a new drain.
gboolean GtkApp::drain(gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(self->queue_mutex_);
      if (self->queue_.empty()) {
        self->drain_scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      work = std::move(self->queue_.front());
      self->queue_.pop_front();
    }
    try {
      work();
    } catch (const std::exception& e) {
      log_error_line(std::string("[framework] main-thread task failed: ") + e.what());
    } catch (...) {
      log_error_line("[framework] main-thread task failed");
    }
  }
}

// Native listeners run first, then the event goes to every window's page as JSON text; it counts
// as delivered when any native listener exists or any page of our origin was handed it.
Result<void> GtkApp::emit(const std::string& event, const OrderedJson& ordered_payload) {
  // On the way out the pages are closing: the event would reach nobody.
  if (exit_requested_) return make_error("the application is exiting; " + event + " not delivered");
  if (!running_) return make_error("the event loop is not running");
  // Serialized here, on the caller's thread; invalid UTF-8 becomes replacement characters instead
  // of throwing.
  std::string text = ordered_payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  // Off the main thread the emitter waits for the hand-over and hears its outcome; on
  // it, the event waits its turn behind what is queued, so the hand-over can't be seen.
  const bool wait = !on_main_thread();
  auto delivered = wait ? std::make_shared<std::promise<bool>>() : nullptr;
  auto outcome = wait ? delivered->get_future() : std::future<bool>();
  // The payload is copied into a plain Json for the native handlers, and the captured
  // shared_from_this keeps the application alive until the work has run.
  post([self = shared_from_this(), event, payload = Json(ordered_payload), text = std::move(text),
        delivered] {
    std::vector<EventHandler> handlers;
    {
      std::lock_guard lock(self->listeners_mutex_);
      // Matching handlers are copied out under the lock and called after it is released, so a
      // handler may listen or unlisten without deadlocking.
      for (const auto& [id, entry] : self->listeners_)
        if (entry.first == event) handlers.push_back(entry.second);
    }
    for (const auto& handler : handlers) {
      try {
        handler(payload);
      } catch (const std::exception& e) {
        log_error_line("[framework] listener of " + event + " failed: " + e.what());
      }
    }
    std::vector<std::shared_ptr<GtkWindowImpl>> windows;
    {
      std::lock_guard lock(self->windows_mutex_);
      for (const auto& [label, window] : self->windows_) windows.push_back(window);
    }
    bool handed_over = !handlers.empty();
    // deliver_event comes first in the expression, so every window is handed the event even once
    // handed_over is already true.
    for (const auto& window : windows)
      handed_over = window->deliver_event(event, text) || handed_over;
    if (delivered) delivered->set_value(handed_over);
  });
  if (!wait) return success();
  try {
    // Blocks until the main loop has run the work; when run() ends first, the discarded work's
    // promise is destroyed unset and get() throws future_error.
    if (outcome.get()) return success();
    return make_error("no page to deliver " + event + " to");
  } catch (const std::future_error&) {
    return make_error("the application stopped before " + event + " was delivered");
  }
}

// Every extension's page script follows the core bridge in extension order; empty ones add
// nothing.
std::string GtkApp::page_script() const {
  std::vector<std::string> scripts;
  for (const auto& ext : extensions_) scripts.push_back(ext.page_script);
  return bridge_script(token_, scripts, console_);
}

// The user's authority is trusted for the service's host only: the shell fetches
// the certificate the host presents, checks it against that authority (and the
// system's), and lets the web view accept exactly that certificate for that host.
// A certificate that does not verify stays refused, and the page hears why. Off
// the main thread (the network may be slow): the page starts meanwhile.
void GtkApp::check_remote_certificate() {
  // Nothing is checked without both a custom CA file and a host.
  if (!remote_ || remote_->ca_file.empty() || remote_->host.empty()) return;
  // The thread holds only a weak pointer, so it never keeps the application alive after it has
  // finished.
  std::weak_ptr<GtkApp> weak = weak_from_this();
  std::thread([weak, host = remote_->host, port = remote_->port, ca = remote_->ca_file] {
    std::string problem;
    platform::TlsCertificatePtr certificate;
    auto fetched = platform::fetch_server_certificate(host, port, 10);
    if (!fetched) {
      // Unreachable is the ordinary offline case, which the page tells itself.
      log_error_line("[framework] cloud certificate not checked: " + fetched.error());
      return;
    }
    auto verified = platform::verify_server_certificate(fetched->get(), ca, host);
    if (verified)
      certificate = std::move(*fetched);
    else
      problem = "refused the cloud's certificate: " + verified.error();
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<GTlsCertificate> shared;
    // The certificate is moved into a shared_ptr with a GObject unref deleter so the posted
    // lambda, which std::function may copy, can carry it and it is unreferenced exactly once.
    if (certificate) shared.reset(certificate.release(), platform::GObjectUnref());
    self->post([weak, host, problem, shared] {
      auto app = weak.lock();
      if (!app) return;
      // With a problem nothing is trusted; the pages are told the problem instead.
      if (!problem.empty()) return app->remote_problem(problem);
      webkit_web_context_allow_tls_certificate_for_host(app->web_context_, shared.get(),
                                                        host.c_str());
      log_line("[framework] trusting the cloud's certificate for " + host);
    });
  }).detach();
}

// Main thread, with remote_ set: its only caller runs after check_remote_certificate has returned
// early without a service. The problem is remembered for pages that start later, each window's
// document-start script is replaced with one that carries it, and the report script runs in the
// page that is there now.
void GtkApp::remote_problem(const std::string& problem) {
  log_error_line("[framework] " + problem);
  remote_problem_ = problem;
  std::vector<std::shared_ptr<GtkWindowImpl>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, window] : windows_) windows.push_back(window);
  }
  const std::string report = remote_->report_script(problem);
  for (const auto& window : windows) {
    window->set_remote_script(remote_->page_script(problem));
    (void)window->eval(report);
  }
}

void GtkApp::window_destroyed(const std::string& label) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    // Erasing may drop the last reference to the GtkWindowImpl whose destroy handler called this.
    windows_.erase(label);
    last = windows_.empty();
  }
  // Closing the last window ends the application.
  if (last) exit(0);
}

// Refused when no OpenerScope or no opener is registered, or the scope does not allow the URI;
// refusals and open failures are only logged, since the navigation is ignored either way.
void GtkApp::open_externally(const std::string& uri) {
  auto scope = states_->get<OpenerScope>();
  auto opener = states_->get<platform::UrlOpener>();
  if (!scope || !opener || !scope->allows(uri)) {
    log_error_line("[framework] refused to open " + uri);
    return;
  }
  auto opened = opener->open(uri);
  if (!opened) log_error_line("[framework] " + opened.error());
}

std::string GtkApp::handle_message(const std::string& text, const char* page_uri) {
  // One window: the caller is the window whose page is ours.
  std::string caller;
  {
    std::lock_guard lock(windows_mutex_);
    if (!windows_.empty()) caller = windows_.begin()->first;
  }
  // The route runs synchronously on the main thread and gets the caller's label for the grant
  // check; each command is also marked in the startup report.
  return answer_bridge_message(text, page_uri != nullptr ? page_uri : "", token_,
                               [&](const std::string& command, const Json& args) {
                                 startup_report::mark("command", command);
                                 return router_.route(caller, command, args, *this);
                               });
}

// URI of the first window with a live view; "" when there is none or it has nothing loaded.
std::string GtkApp::current_page_uri() {
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, window] : windows_) {
    if (window->web_view() != nullptr) {
      const char* uri = webkit_web_view_get_uri(window->web_view());
      return uri != nullptr ? uri : "";
    }
  }
  return "";
}

void GtkApp::on_console_message(JSCValue* value) {
  // A console line counts only when it is a string from a page of our origin and carries the
  // token; anything else is dropped without a word.
  if (!jsc_value_is_string(value) || !is_own_origin(current_page_uri().c_str())) return;
  char* raw = jsc_value_to_string(value);
  Json message = parse_untrusted_json(raw != nullptr ? raw : "");
  g_free(raw);
  if (!message.is_object() || message.value("token", "") != token_) return;
  std::string level = message.value("level", "log");
  // The level is upper-cased, e.g. {"level":"warn","text":"x"} logs as "CONSOLE WARN x".
  for (auto& c : level) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  log_line("CONSOLE " + level + " " + message.value("text", ""));
}

gboolean GtkApp::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply) {
  // The origin is read from the view at the moment the message arrives.
  const std::string page_uri = current_page_uri();
  std::string answer;
  // A non-string message gets the malformed reply without reaching the origin or token checks.
  if (!jsc_value_is_string(value)) {
    answer = Json{{"ok", false}, {"error", "malformed message"}}.dump();
  } else {
    char* text = jsc_value_to_string(value);
    answer = handle_message(text != nullptr ? text : "", page_uri.c_str());
    g_free(text);
  }
  // The answer goes back as a JS string, which the bridge parses to settle its promise; TRUE tells
  // WebKit the reply has been given.
  JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

namespace {

void answer_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves the asset without copying: the GBytes points into asset->bytes and owns a heap-allocated
// shared_ptr that keeps the asset alive until the stream releases the bytes.
void answer_with(WebKitURISchemeRequest* request, const std::shared_ptr<const Asset>& asset) {
  const gsize size = asset->bytes.size();
  // The stream reads the decoded bytes in place; they live until it lets go of them.
  auto holder = std::make_unique<std::shared_ptr<const Asset>>(asset);
  GBytes* bytes = g_bytes_new_with_free_func(
      asset->bytes.data(), size,
      +[](gpointer kept) {
        std::unique_ptr<std::shared_ptr<const Asset>>(
            static_cast<std::shared_ptr<const Asset>*>(kept));
      },
      holder.release());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The response's content type drops parameters, e.g. "text/html; charset=utf-8" becomes
  // "text/html"; the Content-Type header keeps the full value.
  const std::string mime = asset->content_type.substr(0, asset->content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  // Lets our own origin read the response under CORS; init_runtime registers the scheme as
  // CORS-enabled.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request, the response and the stream each hold their own references now, so ours are
  // dropped.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// One entry being decoded on a worker thread, for the requests that wait on its path.
struct Decoding {
  std::weak_ptr<GtkApp> app;
  AssetSet assets;
  std::string path;
  std::optional<Asset> asset;
  double decode_ms = 0;
};

}  // namespace

void GtkApp::serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_own_origin(uri)) return answer_not_found(request);
  std::string_view rest = std::string_view(uri).substr(std::string_view(kOrigin).size());
  std::string path =
      rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
  if (auto kept = self->recent_assets_.find(path)) return answer_with(request, kept);
  // The page asks for its scripts all at once: decoding them here, one after the
  // other, held back the rest of the page's HTML and every other answer behind them.
  auto& waiting = self->decoding_[path];
  // Each waiting request holds a reference until on_decoded answers it.
  waiting.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  if (waiting.size() > 1) return;  // the same entry is on its way already
  auto job = std::make_unique<Decoding>(
      Decoding{self->weak_from_this(), self->assets_, path, std::nullopt, 0});
  // No source object and no cancellable; on_decoded is called back in the main context this runs
  // in.
  GTask* task = g_task_new(nullptr, nullptr, &GtkApp::on_decoded, nullptr);
  // The task owns the job and frees it when the task is finalized, after on_decoded.
  g_task_set_task_data(task, job.release(), [](gpointer raw) {
    std::unique_ptr<Decoding>(static_cast<Decoding*>(raw));
  });
  g_task_run_in_thread(task, [](GTask* done, gpointer, gpointer raw, GCancellable*) {
    auto* job = static_cast<Decoding*>(raw);
    const gint64 started = g_get_monotonic_time();
    // Only the job's own copies are used off the main thread; timing covers the resolve and the
    // decompression alone.
    job->asset = job->assets.resolve(job->path);
    job->decode_ms = static_cast<double>(g_get_monotonic_time() - started) / 1e3;
    g_task_return_boolean(done, TRUE);
  });
  // The task keeps itself referenced while its thread runs and its callback is pending.
  g_object_unref(task);
}

void GtkApp::on_decoded(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<Decoding*>(g_task_get_task_data(G_TASK(result)));
  auto self = job->app.lock();
  if (!self) return;  // the requests went with the application
  auto node = self->decoding_.extract(job->path);
  if (node.empty()) return;
  std::vector<WebKitURISchemeRequest*> waiting = std::move(node.mapped());
  std::shared_ptr<const Asset> asset;
  if (job->asset) {
    asset = std::make_shared<const Asset>(std::move(*job->asset));
    startup_report::asset_served(asset->key, asset->stored_size, asset->bytes.size(),
                                 job->decode_ms);
    // Kept for the next request of the same path; a failed decode is not kept, so a later request
    // decodes again.
    self->recent_assets_.keep(job->path, asset);
  }
  for (WebKitURISchemeRequest* request : waiting) {
    if (asset) {
      answer_with(request, asset);
    } else {
      answer_not_found(request);
    }
    g_object_unref(request);
  }
}

// Automation drives the view of the existing window instead of creating a new one; null when no
// window has a view.
WebKitWebView* GtkApp::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  std::lock_guard lock(self->windows_mutex_);
  for (const auto& [label, window] : self->windows_) {
    if (window->web_view() != nullptr) return window->web_view();
  }
  return nullptr;
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.identity.package_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Missing or unreadable parts stay 0, e.g. "2.1" gives 2.1.0.
  std::sscanf(self->context_.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::on_automation_create_view),
                   data);
}

// The scopes are registered before any extension's setup, so setups and later commands find them;
// an invalid shell pattern or a failing setup stops the build. Then come the private data and
// cache directories, the web context on them, the q7 scheme as secure and CORS-enabled, the remote
// certificate check, SIGTERM handling and, when asked for, automation.
Result<void> GtkApp::init_runtime() {
  if (context_.assets == nullptr) return make_error("the application context has no asset table");
  states_->manage<OpenerScope>(std::make_shared<OpenerScope>(context_.scopes.opener_urls));
  auto shell_scope = std::make_shared<ShellOpenScope>(context_.scopes.shell_open_pattern);
  if (!shell_scope->valid())
    return make_error("invalid shell scope: " + context_.scopes.shell_open_pattern);
  states_->manage<ShellOpenScope>(std::move(shell_scope));
  for (const auto& ext : extensions_) {
    if (!ext.setup) continue;
    auto ready = ext.setup(*this);
    if (!ready) return make_error("extension " + ext.name + ": " + ready.error());
    startup_report::mark("extension", ext.name);
  }

  const std::string& package = context_.identity.package_name;
  auto data_dir = private_dir(g_get_user_data_dir(), package);
  if (!data_dir) return make_error(data_dir.error());
  auto cache_dir = private_dir(g_get_user_cache_dir(), package);
  if (!cache_dir) return make_error(cache_dir.error());
  WebKitWebsiteDataManager* data_manager =
      webkit_website_data_manager_new("base-data-directory", data_dir->c_str(),
                                      "base-cache-directory", cache_dir->c_str(), nullptr);
  web_context_ = new_lean_web_context(data_manager);
  g_object_unref(data_manager);
  startup_report::mark("web-context");

  webkit_web_context_register_uri_scheme(web_context_, kScheme, &GtkApp::serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (remote_) {
    // Starts from the problem the service already reports; the certificate check may replace it
    // later.
    remote_problem_ = remote_->problem;
    check_remote_certificate();
  }

  // Graceful stop on the session's request, so the web runtime can write its stores.
  g_unix_signal_add(
      SIGTERM,
      [](gpointer self) -> gboolean {
        // CONTINUE keeps the handler installed, so every SIGTERM asks to exit again while only the
        // first code counts.
        static_cast<GtkApp*>(self)->exit(0);
        return G_SOURCE_CONTINUE;
      },
      this);

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkApp::on_automation_started),
                     this);
  }
  startup_report::mark("runtime");
  return success();
}

// Creates every window whose config has create set and stops fatally at the first that fails. The
// setup hook is queued so it runs inside the loop, after the windows exist. Once the loop ends it
// closes the web runtime, drops queued work and returns the exit code.
int GtkApp::run() {
  running_ = true;
  for (const auto& config : context_.windows) {
    if (!config.create) continue;
    auto window = std::make_shared<GtkWindowImpl>(*this, config);
    {
      std::lock_guard lock(windows_mutex_);
      // Registered before create(), so the window can already be found by its label while its page
      // starts.
      windows_[config.label] = window;
    }
    auto created = window->create();
    if (!created) fatal_error("Failed to setup app: " + created.error());
  }
  post([this] {
    if (!setup_) return;
    startup_report::mark("setup");
    auto ready = setup_(*this);
    if (!ready) fatal_error("Failed to setup app: " + ready.error());
    startup_report::mark("setup-done");
  });
  gtk_main();
  // running_ drops before the runtime closes, so emit and on_main turn away new work from other
  // threads.
  running_ = false;
  close_web_runtime();
  // Queued work is swapped out under the lock and destroyed after it without running, so anyone
  // waiting on it sees a broken promise.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  return exit_code_;
}

void GtkApp::close_web_runtime() {
  // The web runtime's helper processes die with us and keep local storage writes
  // pending for a moment: close the pages first so their stores are written, then
  // wait for one round trip to the storage process (bounded).
  std::vector<std::shared_ptr<GtkWindowImpl>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, window] : windows_) windows.push_back(window);
  }
  // Works on a copy, because destroying a window removes it from windows_ through on_destroy.
  for (const auto& window : windows) window->destroy();
  struct Wait {
    bool done = false;
  } wait;
  // Iterates the default context without blocking, in 2 ms steps, until the wait is done or the
  // deadline passes.
  auto iterate_until = [](Wait& w, guint timeout_ms) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000;
    while (!w.done && g_get_monotonic_time() < deadline)
      g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  };
  // Local storage commits its writes within half a second of the first one; a busy
  // machine needs more, and a task typed just before Quit must not be lost.
  Wait settle;
  // settle is never marked done, so this always runs the full 1500 ms.
  iterate_until(settle, 1500);
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(web_context_);
  // Fetching the local storage entries is a round trip to the storage process; its answer marks
  // wait done.
  webkit_website_data_manager_fetch(
      data, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer raw) {
        GList* list = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                               result, nullptr);
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        static_cast<Wait*>(raw)->done = true;
      },
      &wait);
  // Up to 2 s for that answer.
  iterate_until(wait, 2000);
}

// ---------------------------------------------------------------- GtkWindowImpl

template <class F>
auto GtkWindowImpl::on_main(F work) -> decltype(work()) {
  using R = decltype(work());
  // On the main thread the work runs directly; from any other thread it is posted and the caller
  // blocks on the future, so it receives the real result.
  if (app_.on_main_thread()) return work();
  // Checked first, so a call made before run() or after the loop has ended returns an error
  // instead of waiting forever.
  if (!app_.running()) return R(make_error("the event loop is not running"));
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  app_.post([promise, work]() mutable { promise->set_value(work()); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return R(make_error("the event loop stopped"));
  }
}

Result<void> GtkWindowImpl::require_window() const {
  if (window_ == nullptr) return make_error("window " + config_.label + " is closed");
  return success();
}

// Builds the content manager first (message handler, console channel, bridge script, remote
// script), then the view on it with its settings and signals, then the top-level window from the
// config, and finally starts loading the start page and shows the window if it is visible.
Result<void> GtkWindowImpl::create() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registered with a reply, so the page's postMessage returns a promise of the answer; the signal
  // detail below must match kMessageChannel.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, kMessageChannel, nullptr)) {
    g_object_unref(content);
    return make_error("cannot register the page bridge");
  }
  g_signal_connect(content, "script-message-with-reply-received::q7",
                   G_CALLBACK(+[](WebKitUserContentManager* m, JSCValue* v,
                                  WebKitScriptMessageReply* r, gpointer app) -> gboolean {
                     return static_cast<GtkApp*>(app)->on_script_message(m, v, r);
                   }),
                   &app_);
  if (app_.console()) {
    // The console channel exists only with Q7_CONSOLE set; the bridge's console wrappers look for
    // it.
    webkit_user_content_manager_register_script_message_handler(content, "q7console");
    g_signal_connect(
        content, "script-message-received::q7console",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer app) {
          G_GNUC_BEGIN_IGNORE_DEPRECATIONS
          static_cast<GtkApp*>(app)->on_console_message(webkit_javascript_result_get_js_value(r));
          G_GNUC_END_IGNORE_DEPRECATIONS
        }),
        &app_);
  }
  if (app_.context().global_bridge) {
    const std::string script = app_.page_script();
    // Injected only into top frames of our origin, at document start, so the bridge exists before
    // the page's own scripts run.
    const char* allow[] = {"q7://localhost/*", nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  // Borrowed: the view takes its own reference below, and the local one is dropped right after.
  content_ = content;
  set_remote_script(app_.remote_page_script());
  startup_report::watch_first_paint(content);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(), "user-content-manager", content,
      "is-controlled-by-automation", app_.automation() ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  apply_lean_settings(view_);

  if (startup_report::enabled()) startup_report::mark("settings", describe_settings(view_));

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowImpl::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkWindowImpl::on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(&GtkWindowImpl::on_close_request), this);
  if (env_flag("Q7_REPORT_READY")) {
    // One line once the page has loaded (the driver's tests wait for it).
    g_signal_connect(
        view_, "load-changed",
        G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
          if (event == WEBKIT_LOAD_FINISHED && is_own_origin(webkit_web_view_get_uri(view)))
            log_line("[framework] page ready");
        }),
        nullptr);
  }
  if (startup_report::enabled()) {
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                       if (event == WEBKIT_LOAD_COMMITTED) startup_report::mark("committed");
                       if (event == WEBKIT_LOAD_FINISHED) startup_report::mark("loaded");
                     }),
                     nullptr);
  }
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWindowImpl::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(&GtkWindowImpl::on_web_process_terminated), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkWindowImpl::on_button_press), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, config_.width, config_.height);
  GdkGeometry hints{};
  int mask = 0;
  if (config_.min_width || config_.min_height) {
    hints.min_width = config_.min_width.value_or(0);
    hints.min_height = config_.min_height.value_or(0);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config_.max_width || config_.max_height) {
    // An unset maximum becomes G_MAXSHORT, leaving that direction unbounded; an unset minimum
    // becomes 0.
    hints.max_width = config_.max_width.value_or(G_MAXSHORT);
    hints.max_height = config_.max_height.value_or(G_MAXSHORT);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0)
    gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  gtk_window_set_resizable(window_, config_.resizable);
  gtk_window_set_decorated(window_, config_.decorations);
  gtk_window_set_deletable(window_, config_.closable);
  gtk_window_set_skip_taskbar_hint(window_, config_.skip_taskbar);
  gtk_window_set_focus_on_map(window_, config_.focus);
  gtk_window_set_accept_focus(window_, config_.focusable);
  keep_above_ = config_.always_on_top;
  gtk_window_set_keep_above(window_, config_.always_on_top);
  gtk_window_set_keep_below(window_, config_.always_on_bottom);
  if (config_.visible_on_all_workspaces) gtk_window_stick(window_);
  if (config_.maximized) gtk_window_maximize(window_);
  if (config_.fullscreen) gtk_window_fullscreen(window_);
  if (config_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // The position is used only when both x and y are given; one alone is ignored.
  if (config_.x && config_.y) gtk_window_move(window_, *config_.x, *config_.y);
  if (config_.theme) {
    // Sets the process-wide GTK preference, so it affects every window; any theme other than
    // "dark" asks for the light variant.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *config_.theme == "dark" ? TRUE : FALSE, nullptr);
  }
  const Icon& icon = app_.context().default_icon;
  // The icon is used only when its buffer holds exactly width × height × 4 bytes, e.g. 32×32 needs
  // 4096; anything else keeps the default icon.
  if (icon.width > 0 && icon.rgba.size() == static_cast<size_t>(icon.width * icon.height * 4)) {
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
  }
  if (!config_.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view_));

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWindowImpl::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWindowImpl::on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkWindowImpl::on_window_state),
                   this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkWindowImpl::on_focus_in), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&GtkWindowImpl::on_map), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(&GtkWindowImpl::on_unmap), this);
  if (startup_report::enabled()) {
    g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                       startup_report::mark("mapped");
                       return FALSE;
                     }),
                     nullptr);
  }
  gtk_widget_realize(GTK_WIDGET(window_));
  // Realized first, since the filters and window functions need the GdkWindow. This filter sees
  // only the top-level window's own events, such as its unmaps.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
      gdk != nullptr && GDK_IS_X11_WINDOW(gdk))
    gdk_window_add_filter(gdk, &GtkWindowImpl::on_x_event, this);
  // The global filter sees focus arriving on child windows that GDK creates, which no window
  // filter sees.
  gdk_window_add_filter(nullptr, &GtkWindowImpl::on_any_x_event, this);
  apply_functions();

  // "index.html" is the root page of our origin.
  std::string url = config_.url;
  if (url == "index.html" || url == "/index.html" || url.empty()) url = "/";
  if (url.front() != '/') url = "/" + url;
  webkit_web_view_load_uri(view_, (std::string(kOrigin) + url).c_str());
  startup_report::mark("window");
  // Shown right after the load starts, so the window may appear before the page has painted.
  if (config_.visible) (void)show();
  return success();
}

// Move is always offered; maximize only when the window is resizable too.
void GtkWindowImpl::apply_functions() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk == nullptr) return;
  int functions = GDK_FUNC_MOVE;
  if (config_.resizable) functions |= GDK_FUNC_RESIZE;
  if (config_.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (config_.maximizable && config_.resizable) functions |= GDK_FUNC_MAXIMIZE;
  if (config_.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

void GtkWindowImpl::present() {
  guint32 timestamp = GDK_CURRENT_TIME;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // On X11 the server's current time is passed instead of GDK_CURRENT_TIME.
  if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) timestamp = gdk_x11_get_server_time(gdk);
  gtk_window_present_with_time(window_, timestamp);
}

bool GtkWindowImpl::on_screen_now() const {
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
  // A minimised window is still "visible" to GTK; it is not on screen, so the
  // toggle must bring it back rather than hide it.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk == nullptr || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) == 0) return true;
  // An iconified state that came from one of our own unmaps is not a minimise, so the window still
  // counts as on screen.
  return own_unmap_being_read_ || iconified_by_own_unmap_;
}

Result<bool> GtkWindowImpl::is_visible() {
  return on_main([this]() -> Result<bool> {
    if (auto ok = require_window(); !ok) return make_error(ok.error());
    return on_screen_now();
  });
}

void GtkWindowImpl::show_now() {
  startup_report::mark("show");
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  present();
}

Result<void> GtkWindowImpl::show() {
  return on_main([this]() -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    // A show that changes whether the window is on screen takes away the page load's right to show
    // or focus it.
    if (!on_screen_now()) page_load_may_show_ = false;
    show_now();
    return success();
  });
}

Result<void> GtkWindowImpl::show_for_page_load() {
  return on_main([this]() -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    if (!page_load_may_show_) {
      log_line("[framework] the page load leaves the window as the user left it");
      return success();
    }
    show_now();
    return success();
  });
}

Result<void> GtkWindowImpl::hide() {
  return on_main([this]() -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    // Hiding a window the user can see takes that right away as well.
    if (gtk_widget_get_visible(GTK_WIDGET(window_))) page_load_may_show_ = false;
    // Keys typed toward a window that goes again are for nobody.
    if (key_hold_) std::exchange(key_hold_, nullptr)->release(nullptr);
    keys_to_type_.clear();
    keys_taken_ = false;
    // Counted only while mapped, because only then will an UnmapNotify come back for on_x_event to
    // match.
    if (gtk_widget_get_mapped(GTK_WIDGET(window_))) ++own_unmaps_pending_;
    on_screen_ = false;
    gtk_widget_hide(GTK_WIDGET(window_));
    return success();
  });
}

Result<void> GtkWindowImpl::focus_now() {
  if (!config_.focusable) return make_error("window " + config_.label + " is not focusable");
  // Presenting maps a hidden window: focus must not show it. A minimised window is
  // still shown (iconic only), and presenting brings it back, as focus should.
  if (!gtk_widget_get_visible(GTK_WIDGET(window_)))
    return make_error("window " + config_.label + " is hidden");
  present();
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return success();
}

Result<void> GtkWindowImpl::set_focus() {
  return on_main([this]() -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    if (!on_screen_now()) page_load_may_show_ = false;
    return focus_now();
  });
}

Result<void> GtkWindowImpl::set_focus_for_page_load() {
  return on_main([this]() -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    // When the page load may not focus, this is a quiet success rather than an error.
    if (!page_load_may_show_) return success();
    return focus_now();
  });
}

Result<void> GtkWindowImpl::minimize() {
  return on_main([this]() -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    if (!config_.minimizable) return make_error("window " + config_.label + " is not minimizable");
    // A real minimise, so the iconify that follows must not be read as our own unmap.
    own_unmap_being_read_ = iconified_by_own_unmap_ = false;
    gtk_window_iconify(window_);
    return success();
  });
}

Result<void> GtkWindowImpl::eval(const std::string& script, ScriptDone done) {
  return on_main([this, script, done = std::move(done)]() mutable -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    // Scripts run only in a page of our origin; otherwise this returns an error and done is never
    // called.
    if (!is_own_origin(webkit_web_view_get_uri(view_))) return make_error("the page is not loaded");
    if (!done) {
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
      return success();
    }
    // The callback takes done back from the raw pointer, calls it once and frees it.
    auto pending = std::make_unique<ScriptDone>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value != nullptr) g_object_unref(value);
          if (error == nullptr) return (*done)(success());
          std::string message = error->message != nullptr ? error->message : "the script failed";
          g_error_free(error);
          (*done)(make_error(message));
        },
        pending.release());
    return success();
  });
}

void GtkWindowImpl::set_remote_script(const std::string& script) {
  if (content_ == nullptr) return;
  // The old script is removed before the new one is added, so each window has at most one remote
  // script; an empty script only removes it. Either takes effect from the next document on.
  if (remote_script_ != nullptr) {
    webkit_user_content_manager_remove_script(content_, remote_script_);
    webkit_user_script_unref(remote_script_);
    remote_script_ = nullptr;
  }
  if (script.empty()) return;
  const char* allow[] = {"q7://localhost/*", nullptr};
  remote_script_ =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, remote_script_);
}

bool GtkWindowImpl::deliver_event(const std::string& event, const std::string& payload_json) {
  // True once the call is sent, not once the page has run it; a page that is reloading misses it.
  if (view_ == nullptr || !is_own_origin(webkit_web_view_get_uri(view_))) return false;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  // event and payload travel as the function's named arguments in a GVariant dictionary, never as
  // script text.
  webkit_web_view_call_async_javascript_function(
      view_, event_delivery_body(), -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        if (value != nullptr) g_object_unref(value);
        g_clear_error(&error);  // a page that is (re)loading misses the event
      },
      nullptr);
  return true;
}

GdkMonitor* GtkWindowImpl::primary_gdk_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // Without a primary monitor the first one stands in; null only when there are no monitors at
  // all.
  if (primary == nullptr && gdk_display_get_n_monitors(display) > 0)
    primary = gdk_display_get_monitor(display, 0);
  return primary;
}

MonitorInfo GtkWindowImpl::describe_monitor(GdkMonitor* monitor,
                                            const GdkRectangle& primary) const {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const char* model = gdk_monitor_get_model(monitor);
  // The primary monitor's rectangle goes along as the reference that desktop coordinates are
  // measured from.
  return monitor_on_desktop(
      model != nullptr ? model : "", {geometry.x, geometry.y, geometry.width, geometry.height},
      {primary.x, primary.y, primary.width, primary.height}, gdk_monitor_get_scale_factor(monitor));
}

Result<std::optional<MonitorInfo>> GtkWindowImpl::primary_monitor() {
  return on_main([this]() -> Result<std::optional<MonitorInfo>> {
    GdkMonitor* primary = primary_gdk_monitor();
    // No monitor is a success with none, which the command answers as null.
    if (primary == nullptr) return std::optional<MonitorInfo>();
    GdkRectangle origin;
    gdk_monitor_get_geometry(primary, &origin);
    return std::optional<MonitorInfo>(describe_monitor(primary, origin));
  });
}

Result<std::vector<MonitorInfo>> GtkWindowImpl::available_monitors() {
  return on_main([this]() -> Result<std::vector<MonitorInfo>> {
    std::vector<MonitorInfo> list;
    GdkMonitor* primary = primary_gdk_monitor();
    if (primary == nullptr) return list;
    GdkRectangle origin;
    gdk_monitor_get_geometry(primary, &origin);
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(describe_monitor(gdk_display_get_monitor(display, i), origin));
    return list;
  });
}

Result<void> GtkWindowImpl::set_position(PhysicalPosition position) {
  return on_main([this, position]() -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    // Desktop coordinates start at the primary monitor's top-left corner.
    GdkRectangle origin{0, 0, 0, 0};
    // Without a monitor the origin stays 0,0.
    if (GdkMonitor* primary = primary_gdk_monitor()) gdk_monitor_get_geometry(primary, &origin);
    const PhysicalPosition point =
        screen_point_for(position, {origin.x, origin.y, origin.width, origin.height},
                         gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
    gtk_window_move(window_, point.x, point.y);
    return success();
  });
}

Result<PhysicalSize> GtkWindowImpl::outer_size() {
  return on_main([this]() -> Result<PhysicalSize> {
    if (auto ok = require_window(); !ok) return make_error(ok.error());
    // The scale is at least 1. When mapped the frame extents include the decorations; otherwise
    // GTK's size is used without them, e.g. an unmapped 800×600 window at scale 2 reports
    // 1600×1200.
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return PhysicalSize{frame.width * scale, frame.height * scale};
    }
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    return PhysicalSize{width * scale, height * scale};
  });
}

Result<void> GtkWindowImpl::center() {
  return on_main([this]() -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    // The monitor the window is on when it is mapped, the primary monitor otherwise.
    GdkMonitor* monitor = gdk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window_))
                              ? gdk_display_get_monitor_at_window(display, gdk)
                              : primary_gdk_monitor();
    if (monitor == nullptr) return make_error("no monitor");
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    // Centers GTK's size in the work area, e.g. a 1920×1080 work area at 0,0 and an 800×600 window
    // move it to 560,240.
    gtk_window_move(window_, area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
    return success();
  });
}

Result<void> GtkWindowImpl::close() {
  return on_main([this]() -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    if (!config_.closable) return make_error("window " + config_.label + " is not closable");
    // Goes through delete-event like the user's own close.
    gtk_window_close(window_);
    return success();
  });
}

Result<void> GtkWindowImpl::start_dragging() {
  return on_main([this]() -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    // The last press in the view must have been button 1 and button 1 must still be down; the drag
    // starts from the pointer's current root position with that press's timestamp.
    if (pointer == nullptr || last_press_.button != 1) return make_error("no mouse button is held");
    GdkModifierType mask{};
    gdk_device_get_state(pointer, gtk_widget_get_window(GTK_WIDGET(window_)), nullptr, &mask);
    if ((mask & GDK_BUTTON1_MASK) == 0) return make_error("no mouse button is held");
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, last_press_.time);
    return success();
  });
}

Result<bool> GtkWindowImpl::is_always_on_top() {
  return on_main([this]() -> Result<bool> {
    if (auto ok = require_window(); !ok) return make_error(ok.error());
    // Answers the tracked state and does not ask the window manager.
    return keep_above_;
  });
}

Result<void> GtkWindowImpl::set_always_on_top(bool on_top) {
  return on_main([this, on_top]() -> Result<void> {
    if (auto ok = require_window(); !ok) return ok;
    gtk_window_set_keep_above(window_, on_top);
    keep_above_ = on_top;
    return success();
  });
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  return self->config_.closable ? FALSE : TRUE;  // TRUE keeps the window
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->content_ = nullptr;
  if (self->remote_script_ != nullptr) webkit_user_script_unref(self->remote_script_);
  self->remote_script_ = nullptr;
  const std::string label = self->config_.label;
  self->app_.window_destroyed(label);  // may release this object
}

gboolean GtkWindowImpl::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    // Only single presses are recorded; double and triple click events leave the last press as it
    // was.
    self->last_press_ = {event->button, static_cast<gint>(event->x_root),
                         static_cast<gint>(event->y_root), event->time};
  }
  return FALSE;  // the page gets the click as usual
}

gboolean GtkWindowImpl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if ((event->changed_mask & GDK_WINDOW_STATE_ABOVE) && self->on_screen_)
    self->keep_above_ = (event->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    const bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // An iconify counts as ours only if the unmap just read was ours; any iconified change clears
    // the being-read flag.
    self->iconified_by_own_unmap_ = iconified && self->own_unmap_being_read_;
    self->own_unmap_being_read_ = false;
  }
  return FALSE;
}

// Sees the display's unmap notices before GDK reads them: the real one that answers
// our own hide, arriving when the window is shown again, is about to be read as an
// iconify (the state change follows the unmap event).
// The display gives the window the focus while the keyboard is still held: GTK hears
// of it only once the hold lets go. GDK focuses a child of the top-level window of
// its own, which no window filter sees: this one sees every event.
GdkFilterReturn GtkWindowImpl::on_any_x_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  auto* xevent = static_cast<XEvent*>(raw);
  // Nothing to do unless a keyboard hold is waiting and the window still exists.
  if (!self->key_hold_ || self->window_ == nullptr) return GDK_FILTER_CONTINUE;
  // GDK reads focus as XInput 2 events (their data fetched before the filters run);
  // the core ones serve a display without it.
  ::Window focused = 0;
  int detail = 0;
  // The core FocusIn and the XInput 2 XI_FocusIn both carry the focused window and the detail.
  if (xevent->type == FocusIn) {
    focused = xevent->xfocus.window;
    detail = xevent->xfocus.detail;
  } else if (xevent->type == GenericEvent && xevent->xcookie.data != nullptr &&
             xevent->xcookie.evtype == XI_FocusIn) {
    const auto* focus = static_cast<const XIFocusInEvent*>(xevent->xcookie.data);
    focused = focus->event;
    detail = focus->detail;
  } else {
    return GDK_FILTER_CONTINUE;
  }
  // Focus following the pointer, or moving between inferior windows, is not the display giving the
  // window the focus.
  if (detail == NotifyPointer || detail == NotifyInferior) return GDK_FILTER_CONTINUE;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window_));
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return GDK_FILTER_CONTINUE;
  const ::Window top = GDK_WINDOW_XID(gdk);
  bool ours = focused == top;
  // GDK may focus a direct child of the top-level window, so one XQueryTree step checks the
  // focused window's parent.
  if (!ours) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    GdkDisplay* display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(display);  // the window may be gone already
    if (XQueryTree(GDK_DISPLAY_XDISPLAY(display), focused, &root, &parent, &children, &count) !=
        0) {
      if (children != nullptr) XFree(children);
      ours = parent == top;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  // key_handover_waits_ keeps repeated focus events from asking again while the first answer is
  // pending.
  if (ours && !self->key_handover_waits_) {
    // The page takes keys only once its web process has caught up with the window's
    // show: a script's answer comes back after everything sent before it.
    self->key_handover_waits_ = true;
    auto asked = self->eval("void 0", [self](Result<void>) {
      self->key_handover_waits_ = false;
      if (self->key_hold_) self->take_keys_from_hold();
    });
    // When the page cannot be asked (no page of ours loaded), the keys are taken at once.
    if (!asked) {
      self->key_handover_waits_ = false;
      self->take_keys_from_hold();
    }
  }
  return GDK_FILTER_CONTINUE;
}

GdkFilterReturn GtkWindowImpl::on_x_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  const auto* xevent = static_cast<const XEvent*>(raw);
  // Matches only a real, not a sent, unmap of the window itself while one of our hides is still
  // pending.
  if (xevent->type != UnmapNotify || xevent->xunmap.send_event ||
      xevent->xunmap.event != xevent->xunmap.window || self->own_unmaps_pending_ == 0)
    return GDK_FILTER_CONTINUE;
  --self->own_unmaps_pending_;
  // Marked only when the window is visible again, i.e. it was shown before the unmap arrived.
  if (self->window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(self->window_)))
    self->own_unmap_being_read_ = true;
  return GDK_FILTER_CONTINUE;
}

gboolean GtkWindowImpl::on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->own_unmap_being_read_ = false;
  self->on_screen_ = true;
  if (self->keep_above_) gtk_window_set_keep_above(self->window_, TRUE);
  return FALSE;
}

gboolean GtkWindowImpl::on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->on_screen_ = false;
  return FALSE;
}

gboolean GtkWindowImpl::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  (void)self->app_.emit(kWindowFocusEvent, nullptr);  // a page not listening misses it
  return FALSE;
}

// Without the focus this long after the show, the keys go to the window all the same.
constexpr guint kKeyHandoverLimitMs = 1000;

// A new hold replaces an older one, which is released; the timer is started only once, bounding
// the wait for the focus at kKeyHandoverLimitMs.
void GtkWindowImpl::take_held_keys(std::shared_ptr<platform::KeyboardHold> hold) {
  if (!hold) return;
  // A closed window releases the hold without taking any keys.
  if (window_ == nullptr) {
    hold->release(nullptr);
    return;
  }
  if (key_hold_ && key_hold_ != hold) key_hold_->release(nullptr);
  key_hold_ = std::move(hold);
  if (key_handover_timer_ == 0)
    key_handover_timer_ = g_timeout_add(kKeyHandoverLimitMs, &GtkWindowImpl::on_key_handover, this);
}

gboolean GtkWindowImpl::on_key_handover(gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->key_handover_timer_ = 0;
  if (self->key_hold_) self->take_keys_from_hold();
  self->type_held_keys();
  return G_SOURCE_REMOVE;
}

void GtkWindowImpl::take_keys_from_hold() {
  // key_hold_ is empty before release is called, so a focus event arriving meanwhile finds no hold
  // to take.
  auto hold = std::move(key_hold_);
  key_hold_.reset();
  // Keys are appended, so keys from several holds keep their order.
  hold->release([this](std::vector<platform::HeldKey> keys) {
    keys_to_type_.insert(keys_to_type_.end(), keys.begin(), keys.end());
    keys_taken_ = true;
    // Typed once this event is through, before the display's next one: GTK hears of
    // the focus a moment later, and WebKit takes the keys without waiting for it.
    type_held_keys_soon();
  });
}

void GtkWindowImpl::type_held_keys_soon() {
  // After GTK's own focus handling, before the next key it reads.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) {
        static_cast<GtkWindowImpl*>(data)->type_held_keys();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkWindowImpl::type_held_keys() {
  if (!keys_taken_) return;
  keys_taken_ = false;
  // The limit timer is cancelled so it cannot type the keys again; the queue is moved out before
  // typing.
  if (key_handover_timer_ != 0) g_source_remove(key_handover_timer_);
  key_handover_timer_ = 0;
  auto keys = std::move(keys_to_type_);
  keys_to_type_.clear();
  GdkWindow* gdk = window_ != nullptr ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  // The taken keys are dropped when the window is gone, not an X11 window, or hidden.
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk) || !gtk_widget_get_visible(GTK_WIDGET(window_)))
    return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  for (const auto& key : keys) {
    // As GDK would have made the event from the display's own.
    GdkEvent* event = gdk_event_new(key.press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    event->key.window = GDK_WINDOW(g_object_ref(gdk));
    event->key.send_event = FALSE;
    event->key.time = key.time;
    event->key.hardware_keycode = static_cast<guint16>(key.keycode);
    event->key.group = static_cast<guint8>(gdk_x11_keymap_get_group_for_state(keymap, key.state));
    guint keyval = GDK_KEY_VoidSymbol;
    auto state = static_cast<GdkModifierType>(key.state);
    gdk_keymap_translate_keyboard_state(keymap, key.keycode, state, event->key.group, &keyval,
                                        nullptr, nullptr, nullptr);
    event->key.keyval = keyval;
    gdk_keymap_add_virtual_modifiers(keymap, &state);
    event->key.state = state;
    event->key.is_modifier = gdk_x11_keymap_key_is_modifier(keymap, key.keycode) ? 1 : 0;
    gchar text[8] = {};
    gunichar c = gdk_keyval_to_unicode(keyval);
    // Only printable characters get text; control keys get an empty string of length 0.
    if (c != 0 && g_unichar_isprint(c)) g_unichar_to_utf8(c, text);
    event->key.string = g_strdup(text);
    event->key.length = static_cast<gint>(strlen(text));
    gdk_event_set_device(event, keyboard);
    gdk_event_set_source_device(event, keyboard);
    // Dispatched through GTK's main event handler as if read from the display.
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // Response decisions are left to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // Only navigations to our origin or to about:blank load in the view; a new-window request is
  // ignored even for our own origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_own_origin(uri) || (uri != nullptr && std::string_view(uri) == "about:blank"))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Off our origin, or a new window: the view stays. What the user asked for (a click,
  // a key) goes to the system's handler; loads no one asked for (frames, scripted
  // redirects) never start another program.
  if (uri != nullptr && !is_own_origin(uri) && webkit_navigation_action_is_user_gesture(action))
    self->app_.open_externally(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && !is_own_origin(uri) && webkit_navigation_action_is_user_gesture(action))
    self->app_.open_externally(uri);
  // Returning null means no new web view is created.
  return nullptr;
}

void GtkWindowImpl::on_close_request(WebKitWebView*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (self->window_ != nullptr) gtk_window_close(self->window_);
}

// The page's start decodes its whole script set on worker threads; what they
// freed stays in their heaps unless handed back. Once the start is over (the
// page and what it loads right after its first frame), it goes back at once.
constexpr guint kTrimAfterLoadMs = 1500;

void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (event == WEBKIT_LOAD_STARTED)
    self->page_load_may_show_ = !std::exchange(self->reload_after_crash_, false);
  // At commit, not at start, because the old document is replaced only then.
  if (event == WEBKIT_LOAD_COMMITTED) self->app_.page_reset();
  if (event == WEBKIT_LOAD_FINISHED)
    g_timeout_add(
        kTrimAfterLoadMs,
        [](gpointer) -> gboolean {
          // Hands heap memory freed by the decoding threads back to the system.
          malloc_trim(0);
          return G_SOURCE_REMOVE;
        },
        nullptr);
}

void GtkWindowImpl::on_web_process_terminated(WebKitWebView* view,
                                              WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  // A termination asked for through the API is not followed by a reload.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  log_error_line("[framework] the page's web process ended; reloading");
  // Whatever the reload brings, the page that was is gone now.
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->app_.page_reset();
  self->reload_after_crash_ = true;
  webkit_web_view_reload(view);
}

// Owns the application behind the App interface; run and handle forward to it.
class GtkAppOwner : public App {
 public:
  explicit GtkAppOwner(std::shared_ptr<GtkApp> app) : app_(std::move(app)) {}
  int run() override { return app_->run(); }
  AppHandle& handle() override { return *app_; }

 private:
  std::shared_ptr<GtkApp> app_;
};

}  // namespace

// ---------------------------------------------------------------- Builder

Builder::Builder() : states_(std::make_unique<StateRegistry>()) {}

Builder& Builder::add_extension(Extension extension) {
  extensions_.push_back(std::move(extension));
  return *this;
}

Builder& Builder::set_command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::set_setup_hook(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::set_remote_service(RemoteService service) {
  remote_ = std::move(service);
  return *this;
}

// The GDK backend and the environment must be set before gtk_init_check. The window and event
// extensions come ahead of the added ones, and everything the builder collected moves into the
// application, leaving the builder empty with a fresh state registry. Fails when the display
// cannot be opened or the runtime cannot start.
Result<std::unique_ptr<App>> Builder::build(AppContext context) {
  // Window placement and global key grabs need X11 (XWayland on Wayland sessions).
  gdk_set_allowed_backends("x11");
  // The page is drawn without acceleration (web_view_settings).
  apply_lean_environment();
  g_set_prgname(context.identity.package_name.c_str());
  // The application name is set when it is missing or differs from product_name.
  if (g_get_application_name() == nullptr || g_get_prgname() == nullptr ||
      std::string(g_get_application_name()) != context.identity.product_name)
    g_set_application_name(context.identity.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return make_error(std::string("cannot open the X11 display") +
                      (display != nullptr && *display != '\0'
                           ? std::string(" ") + display
                           : std::string(" (DISPLAY is not set)")));
  }
  startup_report::mark("gtk");
  std::vector<Extension> extensions;
  extensions.push_back(make_window_extension());
  extensions.push_back(make_event_extension());
  for (auto& ext : extensions_) extensions.push_back(std::move(ext));
  extensions_.clear();
  auto app = std::make_shared<GtkApp>(std::move(context), std::move(states_), std::move(extensions),
                                      std::move(handler_), std::move(setup_));
  // A fresh registry, so the builder never holds a moved-from pointer.
  states_ = std::make_unique<StateRegistry>();
  app->set_remote_service(std::move(remote_));
  remote_.reset();
  auto ready = app->init_runtime();
  if (!ready) return make_error(ready.error());
  return std::unique_ptr<App>(std::make_unique<GtkAppOwner>(std::move(app)));
}

}  // namespace q7::fw
