/*
 * Admits only http, https, mailto and tel URLs. Each admitted one goes to GIO's default handler
 * for its scheme, launched with the configured environment variables removed.
 */
#include "platform/url_opener_gio.h"

#include <gio/gio.h>

#include <algorithm>

namespace q7::platform {

bool is_openable_url(const std::string& url) {
  char* raw = g_uri_parse_scheme(url.c_str());
  if (raw == nullptr) return false;
  std::string scheme(raw);
  g_free(raw);
  // Lower-casing lets "HTTPS:" pass just as "https:" does.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // An embedded NUL would cut the C string handed to GIO short, so such a URL is refused.
  if (url.find('\0') != std::string::npos) return false;
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Result<void> GioUrlOpener::open(const std::string& url) {
  if (!is_openable_url(url)) return make_error("Refusing to open " + url + ": unsupported scheme");
  GAppLaunchContext* context = g_app_launch_context_new();
  // The variables are unset on the launch context only, leaving this process's own environment
  // unchanged.
  for (const auto& name : not_inherited_) g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  g_object_unref(context);
  // The failure text includes GIO's message, or "unknown error" when none was set.
  if (!launched) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return make_error("Failed to open " + url + ": " + message);
  }
  return success();
}

}  // namespace q7::platform
