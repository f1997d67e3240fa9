#pragma once
#include "platform/url_opener.h"

namespace q7::platform {

// The user's default handler through GIO, for web, e-mail and telephone links only.
class GioUrlOpener : public UrlOpener {
 public:
  Result<void> open(const std::string& url) override;
};

// Whether the URL has a scheme that may be handed to the system (http, https,
// mailto, tel; any letter case).
bool is_openable_url(const std::string& url);

}  // namespace q7::platform
