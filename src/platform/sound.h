#pragma once
// The event sound that goes with a fired reminder.
#include <memory>

namespace q7::platform {

class Sound {
 public:
  virtual ~Sound() = default;
  // Starts the sound and returns at once; its outcome is never reported.
  virtual void play_notification_sound() = 0;
};

// The freedesktop sound theme through libcanberra.
std::shared_ptr<Sound> make_canberra_sound();

}  // namespace q7::platform
