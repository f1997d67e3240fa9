#pragma once
// A remote service the page talks to, named at run time: a script that tells the
// page of it before the page's own scripts run, and a certificate authority that
// is trusted for the service's host only (besides the system's).
#include <functional>
#include <string>

namespace q7::fw {

struct RemoteService {
  // Run at document start in the window's own pages, after the bridge; given the
  // problem known so far ("" for none).
  std::function<std::string(const std::string& problem)> page_script;
  // Run in a loaded page to tell it of a problem met after it started.
  std::function<std::string(const std::string& problem)> report_script;
  std::string host;
  int port = 0;
  std::string ca_file;  // empty: the system's trust alone
  std::string problem;  // known before the start
};

}  // namespace q7::fw
