/*
 * Builds the framework's built-in extensions as tables of command lambdas that answer JSON or an
 * error Result. Window commands find the calling window through the app handle; those that need
 * more than the Window interface downcast to NativeWindow and fail with an error when that is not
 * possible. Event commands check the name natively and only emit does any native work. The opener
 * and shell commands check their scope from the state registry before handing the target to the
 * shared URL opener, which each extension's setup registers when none exists yet.
 */
#include "framework/builtin_extensions.h"

#include <cmath>
#include <memory>

#include "framework/native_window.h"
#include "framework/permissions.h"
#include "framework/router.h"
#include "framework/web_view_settings.h"
#include "platform/url_opener.h"
#include "platform/url_opener_gio.h"

namespace q7::fw {
namespace {

// Monitor geometry in the shape the page reads: nested position and size objects, and the scale
// factor in camel case.
Json to_json(const MonitorInfo& m) {
  return Json{{"name", m.name},
              {"position", {{"x", m.position.x}, {"y", m.position.y}}},
              {"size", {{"width", m.size.width}, {"height", m.size.height}}},
              {"scaleFactor", m.scale_factor}};
}

// Resolves the window by calling_window_label(), so commands act on the window the request came
// from and never on one named in the arguments.
Result<std::shared_ptr<Window>> current_window(AppHandle& app) {
  auto window = app.get_window(calling_window_label());
  if (!window) return make_error("window not found");
  return window;
}

Result<std::shared_ptr<NativeWindow>> current_native_window(AppHandle& app) {
  auto window = current_window(app);
  if (!window) return make_error(window.error());
  // dynamic_pointer_cast yields null for a Window that is not a NativeWindow, which becomes the
  // "not supported" error.
  auto native = std::dynamic_pointer_cast<NativeWindow>(*window);
  if (!native) return make_error("window operation not supported");
  return native;
}

// Adapts a void result to a JSON reply: success answers null, and a failure keeps its message.
Result<Json> null_result(Result<void> r) {
  if (!r) return make_error(r.error());
  return Json(nullptr);
}

// A window command without arguments that answers null.
template <class Op>
PluginCommand window_op(Op op) {
  // The shared_ptr held in window keeps the Window alive while op runs on the reference.
  return [op](const Json&, AppHandle& app) -> Result<Json> {
    auto window = current_window(app);
    if (!window) return make_error(window.error());
    return null_result(op(**window));
  };
}

template <class Op>
PluginCommand native_op(Op op) {
  // Unlike window_op, op receives the arguments and builds its own JSON result.
  return [op](const Json& args, AppHandle& app) -> Result<Json> {
    auto window = current_native_window(app);
    if (!window) return make_error(window.error());
    return op(**window, args);
  };
}

// A show or focus that is, with `pageLoad` true, the page's own at its load.
PluginCommand page_load_op(std::string command, Result<void> (Window::*plain)(),
                           Result<void> (NativeWindow::*at_load)()) {
  // pageLoad is optional: with args that are not an object, or without the key, this is a plain
  // call; when present it must be a boolean, otherwise bool_arg's error is returned. A plain call
  // works on any Window, while the page-load variant needs the native window and calls its member
  // through the pointer.
  return [command, plain, at_load](const Json& args, AppHandle& app) -> Result<Json> {
    bool page_load = false;
    if (args.is_object() && args.contains("pageLoad")) {
      auto flag = bool_arg(args, "pageLoad", command);
      if (!flag) return make_error(flag.error());
      page_load = *flag;
    }
    if (!page_load) {
      auto window = current_window(app);
      if (!window) return make_error(window.error());
      return null_result(((**window).*plain)());
    }
    auto window = current_native_window(app);
    if (!window) return make_error(window.error());
    return null_result(((**window).*at_load)());
  };
}

// The GIO-backed opener is registered only when no UrlOpener is managed yet, so the opener and
// shell extensions share one and a service registered earlier stays in place.
void ensure_url_opener(AppHandle& app) {
  if (!app.state<platform::UrlOpener>()) {
    app.states().manage<platform::UrlOpener>(
        std::make_shared<platform::GioUrlOpener>(lean_environment_names()));
  }
}

// Fails when no opener is managed; otherwise the opener's own error, if any, is passed through.
Result<Json> open_with(AppHandle& app, const std::string& target) {
  auto opener = app.state<platform::UrlOpener>();
  if (!opener) return make_error("no URL opener available");
  return null_result(opener->open(target));
}

// Hands a left click on an external link (target "_blank", or Ctrl/Shift held) to the
// opener, unless the page has already handled the click. It listens on the window and
// only once the document is parsed, so the page's own handlers and the page's own link
// interceptor (registered while the body is parsed) decide first.
constexpr const char* kOpenerPageScript = R"JS(
(function () {
  const shell = window.__Q7_SHELL__;
  if (!shell) return;
  const listen = function () { window.addEventListener('click', onClick); };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', listen, { once: true });
  else listen();
  function onClick(e) {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    let el = e.target;
    while (el && !(el instanceof HTMLAnchorElement)) el = el.parentElement;
    if (!el || !el.href) return;
    if (!(el.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(el.href, location.href); } catch (_) { return; }
    if (url.origin === location.origin) return;
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    shell.invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) {
      console.error('[opener] ' + err);
    });
  }
})();
)JS";

}  // namespace

// Each byte is tested as unsigned char, since isalnum on a negative char is undefined, and every
// non-ASCII byte fails. Example: "app:ready" and "a/b-c_1" pass, "app ready" fails on the space,
// "" fails.
bool is_valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

Extension make_window_extension() {
  Extension ext{.name = "window"};
  // show and set_focus read pageLoad; among the others only set_position and set_always_on_top
  // read their arguments.
  ext.commands["show"] = page_load_op("show", &Window::show, &NativeWindow::show_for_page_load);
  ext.commands["hide"] = window_op([](Window& w) { return w.hide(); });
  ext.commands["minimize"] = window_op([](Window& w) { return w.minimize(); });
  ext.commands["set_focus"] =
      page_load_op("set_focus", &Window::set_focus, &NativeWindow::set_focus_for_page_load);
  ext.commands["center"] =
      native_op([](NativeWindow& w, const Json&) { return null_result(w.center()); });
  ext.commands["close"] =
      native_op([](NativeWindow& w, const Json&) { return null_result(w.close()); });
  ext.commands["start_dragging"] =
      native_op([](NativeWindow& w, const Json&) { return null_result(w.start_dragging()); });
  ext.commands["set_position"] = native_op([](NativeWindow& w, const Json& args) -> Result<Json> {
    auto x = number_arg(args, "x", "set_position");
    if (!x) return make_error(x.error());
    auto y = number_arg(args, "y", "set_position");
    if (!y) return make_error(y.error());
    // NaN, infinities and anything beyond ±1e6 are refused before the conversion, so the rounded
    // value always fits an int; for example x = 12.6 and y = -3.4 move the window to (13, -3).
    if (!std::isfinite(*x) || !std::isfinite(*y) || std::abs(*x) > 1e6 || std::abs(*y) > 1e6)
      return make_error("invalid args `x` for command `set_position`: position out of range");
    return null_result(
        w.set_position({static_cast<int>(std::lround(*x)), static_cast<int>(std::lround(*y))}));
  });
  ext.commands["outer_size"] = native_op([](NativeWindow& w, const Json&) -> Result<Json> {
    auto size = w.outer_size();
    if (!size) return make_error(size.error());
    return Json{{"width", size->width}, {"height", size->height}};
  });
  ext.commands["primary_monitor"] = native_op([](NativeWindow& w, const Json&) -> Result<Json> {
    auto monitor = w.primary_monitor();
    if (!monitor) return make_error(monitor.error());
    // Success without any monitor answers null rather than an error.
    if (!monitor->has_value()) return Json(nullptr);
    return to_json(**monitor);
  });
  ext.commands["available_monitors"] = native_op([](NativeWindow& w, const Json&) -> Result<Json> {
    auto monitors = w.available_monitors();
    if (!monitors) return make_error(monitors.error());
    // Starts as an empty array, so a display without monitors answers [] and not null.
    Json list = Json::array();
    for (const auto& m : *monitors) list.push_back(to_json(m));
    return list;
  });
  ext.commands["is_always_on_top"] = native_op([](NativeWindow& w, const Json&) -> Result<Json> {
    auto on_top = w.is_always_on_top();
    if (!on_top) return make_error(on_top.error());
    return Json(*on_top);
  });
  ext.commands["set_always_on_top"] =
      native_op([](NativeWindow& w, const Json& args) -> Result<Json> {
        auto value = bool_arg(args, "value", "set_always_on_top");
        if (!value) return make_error(value.error());
        return null_result(w.set_always_on_top(*value));
      });
  return ext;
}

Extension make_event_extension() {
  Extension ext{.name = "event"};
  // Shared name check of all four commands; string_arg's own error is returned unchanged.
  auto event_name = [](const Json& args, const std::string& command) -> Result<std::string> {
    auto name = string_arg(args, "event", command);
    if (!name) return name;
    if (!is_valid_event_name(*name))
      return make_error("invalid args `event` for command `" + command +
                        "`: Event name must include only alphanumeric characters, `-`, `/`, `:` "
                        "and `_`.");
    return name;
  };
  auto payload_of = [](const Json& args) {
    auto it = args.find("payload");
    // A missing payload is sent on as null.
    return it == args.end() ? Json(nullptr) : *it;
  };
  // The page keeps its own listener table; native only checks the name.
  ext.commands["listen"] = [event_name](const Json& args, AppHandle&) -> Result<Json> {
    // Answering null resolves the page's listen promise, after which the page's unlisten function
    // becomes available.
    auto name = event_name(args, "listen");
    if (!name) return make_error(name.error());
    return Json(nullptr);
  };
  ext.commands["unlisten"] = [event_name](const Json& args, AppHandle&) -> Result<Json> {
    auto name = event_name(args, "unlisten");
    if (!name) return make_error(name.error());
    return Json(nullptr);
  };
  ext.commands["emit"] = [event_name, payload_of](const Json& args,
                                                  AppHandle& app) -> Result<Json> {
    auto name = event_name(args, "emit");
    if (!name) return make_error(name.error());
    // app.emit reaches the native listeners and every window's page; its error (application
    // exiting, loop not running, no page reached) goes back to the page.
    return null_result(app.emit(*name, payload_of(args)));
  };
  ext.commands["emit_to"] = [event_name, payload_of](const Json& args,
                                                     AppHandle& app) -> Result<Json> {
    auto name = event_name(args, "emit_to");
    if (!name) return make_error(name.error());
    // One window: a target that names it, or any target, reaches the same listeners.
    return null_result(app.emit(*name, payload_of(args)));
  };
  return ext;
}

Extension make_opener_extension() {
  Extension ext{.name = "opener"};
  // Runs once at build time, so the opener exists before any page can call open_url.
  ext.setup = [](AppHandle& app) {
    ensure_url_opener(app);
    return success();
  };
  ext.commands["open_url"] = [](const Json& args, AppHandle& app) -> Result<Json> {
    auto url = string_arg(args, "url", "open_url");
    if (!url) return make_error(url.error());
    auto scope = app.state<OpenerScope>();
    // Without a registered OpenerScope every URL is refused, just like one that does not match.
    if (!scope || !scope->allows(*url)) return make_error("Not allowed to open url " + *url);
    return open_with(app, *url);
  };
  ext.page_script = kOpenerPageScript;
  return ext;
}

Extension make_shell_extension() {
  Extension ext{.name = "shell"};
  ext.setup = [](AppHandle& app) {
    ensure_url_opener(app);
    return success();
  };
  ext.commands["open"] = [](const Json& args, AppHandle& app) -> Result<Json> {
    auto path = string_arg(args, "path", "open");
    if (!path) return make_error(path.error());
    // The length is checked before the scope, so an overlong target never reaches the pattern
    // match.
    if (path->size() > ShellOpenScope::kMaxTargetLength)
      return make_error("Not allowed to open path: longer than " +
                        std::to_string(ShellOpenScope::kMaxTargetLength) + " bytes");
    auto scope = app.state<ShellOpenScope>();
    if (!scope || !scope->allows(*path)) return make_error("Not allowed to open path " + *path);
    return open_with(app, *path);
  };
  return ext;
}

}  // namespace q7::fw
