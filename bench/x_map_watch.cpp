// Watches the X display from outside the measured programs: one line
// "<CLOCK_MONOTONIC ms> map <window id>" as each top-level window (not override
// redirect) is mapped, and "<ms> content <window id>" once the server holds
// something drawn in it (its pixels read back are no longer one flat fill),
// each flushed at once. Ends when the display goes away.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void report(const char* what, Window window) {
  std::printf("%.3f %s 0x%lx\n", now_ms(), what, window);
  std::fflush(stdout);
}

// A window that went away between the event and the read is no error here.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

// Whether the window's pixels, as the server has them, hold more than one colour.
bool has_content(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
    return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  for (int y = 0; y < image->height && !varied; y += 2)
    for (int x = 0; x < image->width; x += 2)
      if (XGetPixel(image, x, y) != first) {
        varied = true;
        break;
      }
  XDestroyImage(image);
  return varied;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_map_watch: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<std::pair<Window, double>> waiting;  // mapped, nothing drawn yet; since when
  for (;;) {
    while (waiting.empty() || XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.override_redirect) continue;
      report("map", event.xmap.window);
      waiting.emplace_back(event.xmap.window, now_ms());
    }
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (has_content(display, it->first)) {
        report("content", it->first);
        it = waiting.erase(it);
      } else if (now_ms() - it->second > 30000) {
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
    if (!waiting.empty()) {
      timespec pause{0, 2'000'000};
      nanosleep(&pause, nullptr);
    }
  }
}
