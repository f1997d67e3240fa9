/*
 * In-memory doubles of the global shortcut, autostart and tray services, each recording its calls
 * and failing on demand through optional error texts, plus a fixture that creates a FakeApp and
 * registers AppState and one instance of each double in its state registry. Tests hold the same
 * shared_ptrs that the code under test finds in the registry, so they can set knobs before a call
 * and read logs after it.
 */
#pragma once
// Doubles of the platform services that the hotkey and tray code calls, and a
// fixture that puts them with AppState into a fake application.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_app.h"
#include "fakes/fake_url_opener.h"
#include "hotkey_tray/hotkey_parser.h"
#include "platform/autostart.h"
#include "platform/global_shortcuts.h"
#include "platform/tray.h"
#include "shell_core/app_state.h"

namespace q7::testing {

class FakeShortcuts : public platform::GlobalShortcuts {
 public:
  // Registered means a handler is held under this parsed shortcut, as the map's key comparison
  // matches it.
  bool is_registered(const ParsedHotkey& shortcut) override {
    return handlers.count(shortcut) != 0;
  }
  Result<void> register_shortcut(const ParsedHotkey& shortcut,
                                 platform::ShortcutHandler handler) override {
    // Each attempt is logged before any check, so refused registrations still appear in log.
    log.push_back("register " + platform::describe(shortcut));
    // Refusals are checked in a fixed order: held by another application, then the general
    // failure, then a duplicate of our own. Only an entry's presence in held_elsewhere counts; its
    // bool is not read.
    if (held_elsewhere.count(shortcut) != 0) {
      return make_error(platform::describe(shortcut) +
                        " is already registered by another application");
    }
    if (failure) return make_error(*failure);
    if (is_registered(shortcut)) return make_error("already registered by this application");
    handlers.emplace(shortcut, std::move(handler));
    return success();
  }
  Result<void> unregister_shortcut(const ParsedHotkey& shortcut) override {
    log.push_back("unregister " + platform::describe(shortcut));
    // Removing a shortcut that is not held fails, but the attempt is still logged.
    if (handlers.erase(shortcut) == 0) return make_error("not registered");
    return success();
  }

  // Calls the handler as the system would on a key press or release.
  void fire(const ParsedHotkey& shortcut, platform::ShortcutState state) {
    // Firing an unregistered shortcut, or one whose handler is empty, does nothing.
    auto it = handlers.find(shortcut);
    if (it != handlers.end() && it->second) it->second(shortcut, state);
  }
  std::vector<ParsedHotkey> registered() const {
    std::vector<ParsedHotkey> all;
    for (const auto& [shortcut, handler] : handlers) all.push_back(shortcut);
    return all;
  }

  std::map<ParsedHotkey, platform::ShortcutHandler> handlers;
  std::map<ParsedHotkey, bool> held_elsewhere;
  std::optional<std::string> failure;  // any other refusal
  std::vector<std::string> log;
};

// Every call is recorded even when it fails, and a failing enable or disable leaves enabled
// unchanged.
class FakeAutostart : public platform::Autostart {
 public:
  Result<void> enable() override {
    calls.push_back("enable");
    if (enable_error) return make_error(*enable_error);
    enabled = true;
    return success();
  }
  Result<void> disable() override {
    calls.push_back("disable");
    if (disable_error) return make_error(*disable_error);
    enabled = false;
    return success();
  }
  Result<bool> is_enabled() override {
    calls.push_back("is_enabled");
    if (query_error) return make_error(*query_error);
    return enabled;
  }
  bool enabled = false;
  std::optional<std::string> enable_error, disable_error, query_error;
  std::vector<std::string> calls;
};

class FakeTray : public platform::TrayService {
 public:
  // A refused icon is not stored, so icons holds only icons that were created.
  Result<void> create_icon(platform::TrayIconOptions options) override {
    if (failure) return make_error(*failure);
    icons.push_back(std::move(options));
    return success();
  }
  std::vector<platform::TrayIconOptions> icons;
  std::optional<std::string> failure;
};

// A fake application with AppState and every service above registered.
struct HotkeyTrayFixture {
  HotkeyTrayFixture() { install(*app); }
  // Into another fake application (one of its own, for example).
  void install(FakeApp& target) {
    target.states().manage<AppState>(state);
    target.states().manage<platform::GlobalShortcuts>(shortcuts);
    target.states().manage<platform::Autostart>(autostart);
    target.states().manage<platform::UrlOpener>(opener);
    target.states().manage<platform::TrayService>(tray);
  }
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeShortcuts> shortcuts = std::make_shared<FakeShortcuts>();
  std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
  std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
};

// Parses shortcut text for test setup; the text is expected to parse, because the result is
// dereferenced directly.
inline ParsedHotkey hotkey(const std::string& text) {
  return *parse_hotkey(text);
}

}  // namespace q7::testing
