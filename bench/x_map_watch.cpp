// Watches the X display from outside the measured programs: one line
// "<CLOCK_MONOTONIC ms> map <window id>" as each top-level window (not override
// redirect) is mapped, flushed at once. Ends when the display goes away.
#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_map_watch: cannot open the display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) continue;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::printf("%.3f map 0x%lx\n",
                static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6,
                event.xmap.window);
    std::fflush(stdout);
  }
}
