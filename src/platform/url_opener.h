#pragma once
// Opens a URL with the user's default handler for its scheme, as one argument,
// never through a shell.
#include <string>

#include "common/result.h"

namespace q7::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Result<void> open(const std::string& url) = 0;
};

}  // namespace q7::platform
