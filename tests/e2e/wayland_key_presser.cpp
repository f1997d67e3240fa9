// Presses keys inside a KWin Wayland session through its fake-input protocol (KWin
// offers it to test clients when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1).
// Reads lines "down CODE" / "up CODE" (evdev key codes) from standard input, sends
// each to the compositor, and answers "ok" once the compositor has taken it.
// Writes "ready" when bound; exits 1 when the compositor offers no fake input.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* g_fake_input = nullptr;

void on_global(void*, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    g_fake_input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return 1;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, nullptr);
  wl_display_roundtrip(display);
  if (g_fake_input == nullptr) {
    std::fprintf(stderr, "no org_kde_kwin_fake_input version 4\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(g_fake_input, "q7 tests", "key presses of the tests");
  wl_display_roundtrip(display);
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string action;
    uint32_t code = 0;
    if (!(words >> action >> code) || (action != "down" && action != "up")) {
      std::printf("bad line\n");
      std::fflush(stdout);
      continue;
    }
    org_kde_kwin_fake_input_keyboard_key(g_fake_input, code, action == "down" ? 1 : 0);
    wl_display_roundtrip(display);
    std::printf("ok\n");
    std::fflush(stdout);
  }
  wl_display_disconnect(display);
  return 0;
}
