#include "main/cloud_settings.h"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/json.h"
#include "common/log.h"

namespace q7 {
namespace {

constexpr const char* kKeys[] = {"Q7_CLOUD_URL", "Q7_CLOUD_PUBLIC_KEY", "Q7_CLOUD_CA"};

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

bool is_loopback(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1" || host == "[::1]";
}

// The cloud's address: http or https, a host, perhaps a port, nothing else.
void read_url(CloudSettings& out) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(out.url.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    out.problem = "Q7_CLOUD_URL is not an address: " + out.url;
    return;
  }
  const std::string scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const std::string path = g_uri_get_path(uri);
  const bool plain_form = g_uri_get_userinfo(uri) == nullptr && g_uri_get_query(uri) == nullptr &&
                          g_uri_get_fragment(uri) == nullptr && (path.empty() || path == "/");
  out.https = scheme == "https";
  out.host = host != nullptr ? host : "";
  out.port = g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : (out.https ? 443 : 80);
  g_uri_unref(uri);
  if ((scheme != "https" && scheme != "http") || out.host.empty() || !plain_form) {
    out.problem = "Q7_CLOUD_URL must be http(s)://host[:port]: " + out.url;
  } else if (!out.https && !is_loopback(out.host)) {
    // The sync code, the key of the texts, travels in every request.
    out.problem = "Q7_CLOUD_URL must use https for a cloud on another machine: " + out.url;
  }
  if (!out.problem.empty()) return;
  while (!out.url.empty() && out.url.back() == '/') out.url.pop_back();
}

std::string json_text(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::map<std::string, std::string> parse_env_file(std::string_view text) {
  std::map<std::string, std::string> values;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::string entry = trim(line);
    if (entry.empty() || entry[0] == '#') continue;
    if (entry.rfind("export ", 0) == 0) entry = trim(std::string_view(entry).substr(7));
    const auto equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    std::string key = trim(std::string_view(entry).substr(0, equals));
    std::string value = trim(std::string_view(entry).substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    values[key] = value;
  }
  return values;
}

std::optional<CloudSettings> resolve_cloud_settings(const EnvLookup& env,
                                                    const std::optional<std::string>& file_text) {
  const auto from_file =
      file_text ? parse_env_file(*file_text) : std::map<std::string, std::string>{};
  std::map<std::string, std::string> chosen;
  for (const char* key : kKeys) {
    auto value = env(key);
    if (value && !trim(*value).empty()) {
      chosen[key] = trim(*value);
    } else if (auto it = from_file.find(key); it != from_file.end() && !it->second.empty()) {
      chosen[key] = it->second;
    }
  }
  if (chosen.empty()) return std::nullopt;
  CloudSettings settings;
  settings.url = chosen["Q7_CLOUD_URL"];
  settings.public_key = chosen["Q7_CLOUD_PUBLIC_KEY"];
  settings.ca_file = chosen["Q7_CLOUD_CA"];
  if (!settings.url.empty()) read_url(settings);
  if (!settings.ca_file.empty() && settings.problem.empty() && !settings.https) {
    log_error_line("[cloud] Q7_CLOUD_CA is for an https cloud; ignored");
    settings.ca_file.clear();
  }
  return settings;
}

std::optional<CloudSettings> load_cloud_settings() {
  const std::string path = std::string(g_get_user_config_dir()) + "/nv-task-manager/cloud.env";
  std::optional<std::string> text;
  if (std::ifstream file(path); file) {
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
  }
  auto settings = resolve_cloud_settings(
      [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
      },
      text);
  if (settings && !settings->problem.empty()) log_error_line("[cloud] " + settings->problem);
  return settings;
}

fw::RemoteService cloud_remote_service(const CloudSettings& settings) {
  fw::RemoteService service;
  service.host = settings.host;
  service.port = settings.port;
  service.ca_file = settings.problem.empty() ? settings.ca_file : "";
  service.problem = settings.problem;
  // A setting that cannot be used leaves the page with no cloud at all (an empty
  // address), never with its build default: that would be someone else's cloud.
  const std::string url = settings.problem.empty() ? settings.url : "";
  const bool has_url = !settings.url.empty();
  const std::string key = settings.public_key;
  service.page_script = [url, has_url, key](const std::string& problem) {
    std::string fields;
    if (has_url) fields += "url: " + json_text(url) + ", ";
    if (!key.empty()) fields += "publicKey: " + json_text(key) + ", ";
    fields += "problem: " + (problem.empty() ? std::string("null") : json_text(problem));
    return "(function () {\n"
           "  if (window.top !== window) return;\n"
           "  if (location.protocol !== 'q7:' || location.host !== 'localhost') return;\n"
           "  const cloud = { " +
           fields +
           " };\n"
           "  cloud.report = function (text) {\n"
           "    cloud.problem = String(text);\n"
           "    window.dispatchEvent(new CustomEvent('q7-cloud-problem', { detail: cloud.problem "
           "}));\n"
           "  };\n"
           "  Object.defineProperty(window, '__Q7_CLOUD__', { value: cloud });\n"
           "})();\n";
  };
  service.report_script = [](const std::string& problem) {
    return "window.__Q7_CLOUD__ && window.__Q7_CLOUD__.report(" + json_text(problem) + ");";
  };
  return service;
}

}  // namespace q7
