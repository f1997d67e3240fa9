#include "framework/web_view_settings.h"

#include <glib.h>
#include <webkit2/webkit2.h>

namespace q7::fw {
namespace {

std::vector<std::string>& names_set() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void apply_lean_environment() {
  static constexpr std::pair<const char*, const char*> kVariables[] = {
      // The DMA-BUF renderer is never used, yet setting it up (a GL display probed
      // while the web context is made) costs start-up time and memory.
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      // Without a render device named here, the first load opens a GL display in
      // this process only to ask it for one (for buffers the page never gets): a
      // software GL driver loaded and bound, about as long as the rest of the
      // window's creation, and its memory kept. What is drawn stays the same.
      {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/nonexistent/q7-no-render-device"},
  };
  for (const auto& [name, value] : kVariables) {
    if (g_getenv(name) != nullptr) continue;
    g_setenv(name, value, FALSE);
    names_set().emplace_back(name);
  }
}

const std::vector<std::string>& lean_environment_names() {
  return names_set();
}

WebKitWebContext* new_lean_web_context(WebKitWebsiteDataManager* data) {
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void apply_lean_settings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

std::string describe_settings(WebKitWebView* view) {
  WebKitSettings* s = webkit_web_view_get_settings(view);
  auto on = [](gboolean value) { return value ? "on" : "off"; };
  static constexpr const char* kCacheModels[] = {"document-viewer", "web-browser",
                                                 "document-browser"};
  static constexpr const char* kAcceleration[] = {"on-demand", "always", "never"};
  const auto model = webkit_web_context_get_cache_model(webkit_web_view_get_context(view));
  const auto acceleration = webkit_settings_get_hardware_acceleration_policy(s);
  return std::string("cache-model=") + (model <= 2 ? kCacheModels[model] : "?") +
         " page-cache=" + on(webkit_settings_get_enable_page_cache(s)) +
         " webgl=" + on(webkit_settings_get_enable_webgl(s)) +
         " media=" + on(webkit_settings_get_enable_media(s)) +
         " webaudio=" + on(webkit_settings_get_enable_webaudio(s)) +
         " developer-extras=" + on(webkit_settings_get_enable_developer_extras(s)) +
         " acceleration=" + (acceleration <= 2 ? kAcceleration[acceleration] : "?");
}

}  // namespace q7::fw
