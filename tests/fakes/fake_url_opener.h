#pragma once
// Records the URLs it is asked to open; can be made to fail.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace q7::testing {

class FakeUrlOpener : public platform::UrlOpener {
 public:
  Result<void> open(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened.push_back(url);
    if (failure) return make_error(*failure);
    return success();
  }

  std::vector<std::string> opened;
  std::optional<std::string> failure;

 private:
  std::mutex mutex_;
};

}  // namespace q7::testing
