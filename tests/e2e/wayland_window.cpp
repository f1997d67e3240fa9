// A native Wayland window for the end-to-end tests, so that another program than the
// one under test has the keyboard focus. Writes "ready" once shown, then "focus in" and
// "focus out" as its focus changes; ends when standard input closes.
#include <gtk/gtk.h>

#include <cstdio>

namespace {

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer) {
  std::printf(event->in ? "focus in\n" : "focus out\n");
  std::fflush(stdout);
  return FALSE;
}

gboolean on_input(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("wayland");
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Wayland focus window");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), nullptr);
  gtk_widget_show_all(window);
  std::printf("ready\n");
  std::fflush(stdout);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
  gtk_main();
  return 0;
}
