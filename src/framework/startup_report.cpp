/*
 * Writes the start-up timeline when Q7_REPORT_STARTUP is "1". mark stamps each step with the
 * monotonic clock in milliseconds. asset_served folds an asset's sizes and decode time into an
 * "asset" mark. watch_first_paint injects a page script whose messages return on the "q7startup"
 * handler as "painted" and "page-report" marks. Every entry point returns at once when enabled is
 * false.
 */
#include "framework/startup_report.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/log.h"

namespace q7::fw::startup_report {
namespace {

// Rendering waits while the window is unmapped, so the frame callback after the rows
// appear starts the first frame with them on screen: "frame" goes from that callback,
// since the page's scripts queued behind it run before any later task. The page's own
// timeline follows in a report of its own: navigation steps, each resource and the
// page's own "q7:" marks, in ms since navigation start.
constexpr const char* kPaintWatch = R"JS((() => {
  let done = false;
  let rowsAt = 0;
  let frameAt = 0;
  let frameRows = 0;
  const report = () => {
    const nav = performance.getEntriesByType("navigation")[0] || {};
    const resources = performance.getEntriesByType("resource").map((r) => ({
      name: r.name.replace(location.origin, ""), start: r.startTime, end: r.responseEnd,
      bytes: r.decodedBodySize || 0 }));
    const marks = {};
    for (const m of performance.getEntriesByType("mark")) {
      if (m.name.startsWith("q7:") && !(m.name.slice(3) in marks)) marks[m.name.slice(3)] = m.startTime;
    }
    window.webkit.messageHandlers.q7startup.postMessage(JSON.stringify({
      rows: frameRows, now: performance.now(), rowsAt, frameAt,
      origin: performance.timeOrigin,
      responseEnd: nav.responseEnd || 0, domInteractive: nav.domInteractive || 0,
      domContentLoaded: nav.domContentLoadedEventEnd || 0, load: nav.loadEventEnd || 0,
      resources, marks }));
  };
  const check = () => {
    if (done || !document.querySelector("[data-task-id]")) return;
    done = true;
    rowsAt = performance.now();
    observer.disconnect();
    requestAnimationFrame(() => {
      frameAt = performance.now();
      frameRows = document.querySelectorAll("[data-task-id]").length;
      window.webkit.messageHandlers.q7startup.postMessage("frame");
      setTimeout(report, 0);
    });
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { childList: true, subtree: true });
})();)JS";

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 12 s plus 345678901 ns gives 12345.678901 ms, which mark prints as "12345.679".
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

bool enabled() {
  // The environment is read once and cached, so later changes are ignored. Any value other than
  // exactly "1", such as "true" or "01", leaves reporting off.
  static const bool on = [] {
    const char* value = std::getenv("Q7_REPORT_STARTUP");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return on;
}

void mark(std::string_view step, std::string_view detail) {
  if (!enabled()) return;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.3f", now_ms());
  std::string line = "[startup] ";
  line += stamp;
  line += ' ';
  line += step;
  // An empty detail adds no trailing space.
  if (!detail.empty()) {
    line += ' ';
    line += detail;
  }
  log_line(line);
}

void asset_served(std::string_view key, std::size_t stored, std::size_t served, double decode_ms) {
  if (!enabled()) return;
  char sizes[96];
  std::snprintf(sizes, sizeof sizes, " %zu %zu %.3f", stored, served, decode_ms);
  // For example, asset_served("index.html", 1200, 4800, 0.25) logs "asset index.html 1200 4800
  // 0.250".
  mark("asset", std::string(key) + sizes);
}

void watch_first_paint(WebKitUserContentManager* content) {
  if (!enabled()) return;
  // The handler name must match both the signal detail below and
  // window.webkit.messageHandlers.q7startup in the script.
  webkit_user_content_manager_register_script_message_handler(content, "q7startup");
  g_signal_connect(
      content, "script-message-received::q7startup",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        G_GNUC_END_IGNORE_DEPRECATIONS
        char* text = jsc_value_to_string(value);
        // A failed string conversion is treated as empty, so it is logged as a page-report with no
        // detail.
        const std::string_view said = text != nullptr ? text : "";
        if (said == "frame") {
          mark("painted");
        } else {
          // Every message other than "frame" is the page's JSON report, which is logged verbatim.
          mark("page-report", said);
        }
        g_free(text);
      }),
      nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(kPaintWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager keeps its own reference to the script, so dropping this one leaves the
  // script installed.
  webkit_user_script_unref(script);
}

}  // namespace q7::fw::startup_report
