#pragma once
#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace q7::platform {

// The user's default handler through GIO, for web, e-mail and telephone links only.
class GioUrlOpener : public UrlOpener {
 public:
  // `not_inherited`: environment variables the launched handler must not get (what
  // this process set for its own use).
  explicit GioUrlOpener(std::vector<std::string> not_inherited = {})
      : not_inherited_(std::move(not_inherited)) {}
  Result<void> open(const std::string& url) override;

 private:
  std::vector<std::string> not_inherited_;
};

// Whether the URL has a scheme that may be handed to the system (http, https,
// mailto, tel; any letter case).
bool is_openable_url(const std::string& url);

}  // namespace q7::platform
