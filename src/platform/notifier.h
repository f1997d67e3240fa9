#pragma once
// Desktop notifications: a title and a body, nothing else. Callable from any thread.
#include <memory>
#include <string>

#include "common/result.h"

namespace q7::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification; the error text describes why it could not be shown.
  virtual Result<void> show(const std::string& title, const std::string& body) = 0;
};

// The session's notification server through libnotify.
std::shared_ptr<Notifier> make_libnotify_notifier(std::string app_name);

// Text prepared for the notification server: valid UTF-8, without control characters
// other than tab and line breaks (a NUL would cut the text short).
std::string notification_plain_text(const std::string& text);
// The same, with the markup characters escaped so the server shows the text as it is.
std::string notification_markup_text(const std::string& text);

}  // namespace q7::platform
