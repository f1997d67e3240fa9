#include "framework/web_view_settings.h"

#include <webkit2/webkit2.h>

namespace q7::fw {

void apply_lean_context(WebKitWebContext* context) {
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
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
