// Another program's window for the end-to-end tests: a plain X window named by its
// first argument, mapped on $DISPLAY; it writes "shown <window id>" once mapped and
// "key <keysym name>" for every key press it gets, until standard input closes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  // The display may end first, with the test's desktop.
  XSetIOErrorHandler([](Display*) -> int { _exit(0); });
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0,
                                      WhitePixel(display, DefaultScreen(display)));
  XStoreName(display, window, argc > 1 ? argv[1] : "other");
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
  XMapWindow(display, window);
  XFlush(display);
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify) {
        std::printf("shown %lu\n", window);
      } else if (event.type == KeyPress) {
        KeySym sym = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(sym);
        std::printf("key %s\n", name != nullptr ? name : "?");
      }
      std::fflush(stdout);
    }
    if (poll(fds, 2, -1) < 0) break;
    if (fds[1].revents != 0) {
      char buffer[64];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
  }
  XCloseDisplay(display);
  return 0;
}
