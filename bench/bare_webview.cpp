// Baseline for start-up and memory: the least a WebKitGTK window program does. One
// window, one web view, a one-line page. With Q7_REPORT_STARTUP=1 it writes the same
// "[startup] <CLOCK_MONOTONIC ms> <step>" lines as the shell, "painted" once the
// page's first frame is on screen.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

}  // namespace

int main() {
  mark("main");
  gdk_set_allowed_backends("x11");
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
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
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
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  mark("window");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
