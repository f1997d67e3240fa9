#include <canberra.h>

#include <memory>
#include <mutex>

#include "platform/coalesced_worker.h"
#include "platform/sound.h"

namespace q7::platform {
namespace {

class CanberraContext {
 public:
  ~CanberraContext() {
    if (context_ != nullptr) ca_context_destroy(context_);
  }

  void play() {
    std::lock_guard lock(mutex_);
    if (context_ == nullptr) {
      if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        return;
      }
      ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Q7 Task Manager",
                              CA_PROP_APPLICATION_ID, "com.orvelmark.q7tasks", nullptr);
    }
    // Themes without the instant-message sound still have the bell.
    int result = ca_context_play(context_, 0, CA_PROP_EVENT_ID, "message-new-instant", nullptr);
    if (result == CA_ERROR_NOTFOUND) {
      ca_context_play(context_, 0, CA_PROP_EVENT_ID, "bell", nullptr);
    }
  }

 private:
  std::mutex mutex_;
  ca_context* context_ = nullptr;
};

class CanberraSound : public Sound {
 public:
  // Connecting to the sound server and looking the sound up can take a moment; the
  // caller never waits for it, and a burst of reminders plays the sound once more, on
  // one thread.
  void play_notification_sound() override { worker_.request(); }

 private:
  CanberraContext context_;
  CoalescedWorker worker_{[this] { context_.play(); }};
};

}  // namespace

std::shared_ptr<Sound> make_canberra_sound() {
  return std::make_shared<CanberraSound>();
}

}  // namespace q7::platform
