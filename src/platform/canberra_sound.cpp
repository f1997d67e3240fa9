#include <canberra.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/coalesced_worker.h"
#include "platform/shared_library.h"
#include "platform/sound.h"

namespace q7::platform {
namespace {

// The calls the sound makes, from the library loaded at the first reminder's sound.
struct CanberraCalls {
  decltype(&ca_context_create) create;
  decltype(&ca_context_destroy) destroy;
  decltype(&ca_context_change_props) change_props;
  decltype(&ca_context_play) play;

  static std::optional<CanberraCalls> load() {
    auto library = SharedLibrary::open("libcanberra.so.0");
    if (!library) return std::nullopt;
    CanberraCalls calls{};
    std::string missing;
    library->bind(calls.create, "ca_context_create", missing);
    library->bind(calls.destroy, "ca_context_destroy", missing);
    library->bind(calls.change_props, "ca_context_change_props", missing);
    library->bind(calls.play, "ca_context_play", missing);
    if (!missing.empty()) return std::nullopt;
    return calls;
  }
};

class CanberraContext {
 public:
  ~CanberraContext() {
    if (context_ != nullptr) calls_->destroy(context_);
  }

  // Without the library or a sound server there is no sound: a reminder never
  // depends on it.
  void play() {
    std::lock_guard lock(mutex_);
    if (!calls_) calls_ = CanberraCalls::load();
    if (!calls_) return;
    if (context_ == nullptr) {
      if (calls_->create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        return;
      }
      calls_->change_props(context_, CA_PROP_APPLICATION_NAME, "Q7 Task Manager",
                           CA_PROP_APPLICATION_ID, "com.orvelmark.q7tasks", nullptr);
    }
    // Themes without the instant-message sound still have the bell.
    int result = calls_->play(context_, 0, CA_PROP_EVENT_ID, "message-new-instant", nullptr);
    if (result == CA_ERROR_NOTFOUND) {
      calls_->play(context_, 0, CA_PROP_EVENT_ID, "bell", nullptr);
    }
  }

 private:
  std::mutex mutex_;
  std::optional<CanberraCalls> calls_;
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
