#pragma once
// Test doubles of the notification and sound services: they record every call, can
// be made to fail, and can run a hook while a notification is being shown (to act
// on the reminder store at that moment).
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.h"
#include "platform/sound.h"

namespace q7::testing {

struct ShownNotification {
  std::string title;
  std::string body;
  bool operator==(const ShownNotification&) const = default;
};

class RecordingNotifier : public platform::Notifier {
 public:
  Result<void> show(const std::string& title, const std::string& body) override {
    std::function<void(const ShownNotification&)> hook;
    std::optional<std::string> failure;
    {
      std::lock_guard lock(mutex_);
      shown_.push_back({title, body});
      hook = on_show;
      failure = failure_;
    }
    if (hook) hook({title, body});
    if (failure) return make_error(*failure);
    return success();
  }

  std::vector<ShownNotification> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }

  // Runs on the showing thread, after the call is recorded.
  std::function<void(const ShownNotification&)> on_show;

 private:
  std::mutex mutex_;
  std::vector<ShownNotification> shown_;
  std::optional<std::string> failure_;
};

class CountingSound : public platform::Sound {
 public:
  void play_notification_sound() override { ++plays; }
  std::atomic<int> plays{0};
};

}  // namespace q7::testing
