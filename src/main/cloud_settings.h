#pragma once
// Where the user's cloud is, named at run time: Q7_CLOUD_URL, Q7_CLOUD_PUBLIC_KEY
// and Q7_CLOUD_CA from the environment or, for a start at login, from
// $XDG_CONFIG_HOME/nv-task-manager/cloud.env (the environment wins). The page
// gets URL and key before its scripts run, in place of its build settings.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/remote_service.h"

namespace q7 {

struct CloudSettings {
  std::string url;  // empty: the page keeps its build setting, unless problem is set
  std::string public_key;
  std::string ca_file;  // an authority trusted for the cloud's host only
  std::string host;
  int port = 0;
  bool https = false;
  // A setting that cannot be used: the page gets no cloud (it works offline) and says why.
  std::string problem;
};

// KEY=VALUE lines; blank lines, "#" comments, an "export " prefix and quotes
// around the value are allowed. Later lines win.
std::map<std::string, std::string> parse_env_file(std::string_view text);

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Nothing at all set: no run-time settings.
std::optional<CloudSettings> resolve_cloud_settings(const EnvLookup& env,
                                                    const std::optional<std::string>& file_text);

// From the process environment and the user's cloud.env.
std::optional<CloudSettings> load_cloud_settings();

// What the shell hands the page (a script for its own pages) and how it tells a
// page of a problem met later (a certificate refused).
fw::RemoteService cloud_remote_service(const CloudSettings& settings);

}  // namespace q7
