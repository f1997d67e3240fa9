// Another X client for the end-to-end tests: grabs one key combination on the root
// window of $DISPLAY, writes "held" and keeps it until standard input closes.
// Usage: x_key_holder <keysym name> [ctrl] [alt] [shift] [super]
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  unsigned int modifiers = 0;
  for (int i = 2; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "ctrl") modifiers |= ControlMask;
    if (name == "alt") modifiers |= Mod1Mask;
    if (name == "shift") modifiers |= ShiftMask;
    if (name == "super") modifiers |= Mod4Mask;
  }
  KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
  if (key == 0) return 1;
  XGrabKey(display, key, modifiers, DefaultRootWindow(display), False, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
  std::printf("held\n");
  std::fflush(stdout);
  char buffer[64];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  XCloseDisplay(display);
  return 0;
}
