// Baselines for start-up and memory: the least a WebKitGTK window program does. One
// window, one web view, a one-line page. With Q7_REPORT_STARTUP=1 it writes the same
// "[startup] <CLOCK_MONOTONIC ms> <step>" lines as the shell, "painted" once the
// page's first frame is on screen.
//
// Without arguments: the engine's defaults, the window shown at once, the page
// given as text. With --lean: the floor the shell is held to - the shell's own
// engine set-up (its environment, cache model, web view settings and a data
// manager with stores on disk), the page served from a custom secure scheme,
// and the window hidden until the page's script asks for it, as the shell's
// page does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "framework/web_view_settings.h"

namespace {

bool reporting() {
  const char* value = std::getenv("Q7_REPORT_STARTUP");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void mark(const char* step) {
  if (!reporting()) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::printf("[startup] %.3f %s\n",
              static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6, step);
  std::fflush(stdout);
}

// Rendering waits while the window is unmapped: the frame callback starts the first
// frame on screen, and reports it as the shell's page does.
constexpr const char* kPage =
    "<!doctype html><html><body><h1>Hello</h1><script>"
    "requestAnimationFrame(() => window.webkit.messageHandlers.painted.postMessage(''));"
    "</script></body></html>";

// The lean page asks for its window as its script runs, as the shell's page does.
constexpr const char* kLeanPage =
    "<!doctype html><html><body><h1>Hello</h1><script>"
    "window.webkit.messageHandlers.show.postMessage('');"
    "requestAnimationFrame(() => window.webkit.messageHandlers.painted.postMessage(''));"
    "</script></body></html>";

constexpr const char* kLeanScheme = "lean";

void serve_lean_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new_from_data(kLeanPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(std::strlen(kLeanPage)),
                                   "text/html");
  g_object_unref(body);
}

std::string private_dir(const char* base) {
  std::string dir = std::string(base) + "/q7-bare-lean";
  g_mkdir_with_parents(dir.c_str(), 0700);
  return dir;
}

WebKitWebContext* lean_context() {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", private_dir(g_get_user_data_dir()).c_str(), "base-cache-directory",
      private_dir(g_get_user_cache_dir()).c_str(), nullptr);
  WebKitWebContext* context = q7::fw::new_lean_web_context(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, kLeanScheme, serve_lean_page, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLeanScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kLeanScheme);
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  const bool lean = argc > 1 && std::strcmp(argv[1], "--lean") == 0;
  gdk_set_allowed_backends("x11");
  if (lean) q7::fw::apply_lean_environment();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bare_webview: cannot open the display\n");
    return 1;
  }
  mark("gtk");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 520, 740);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  g_signal_connect(content, "script-message-received::painted",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     mark("painted");
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "show");
  g_signal_connect(
      content, "script-message-received::show",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer window) {
        mark("show");
        gtk_widget_show(GTK_WIDGET(window));
      }),
      window);
  WebKitWebContext* context = lean ? lean_context() : nullptr;
  GtkWidget* view = context != nullptr
                        ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", content, nullptr))
                        : webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  if (context != nullptr) g_object_unref(context);
  if (lean) q7::fw::apply_lean_settings(WEBKIT_WEB_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED) mark("committed");
                     if (event == WEBKIT_LOAD_FINISHED) mark("loaded");
                   }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     mark("mapped");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (lean) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "lean://localhost/index.html");
    mark("window");
    gtk_widget_show(view);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
    mark("window");
    gtk_widget_show_all(window);
  }
  gtk_main();
  return 0;
}
