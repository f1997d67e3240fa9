#pragma once
// The per-user start-at-login entry.
#include "common/result.h"

namespace q7::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

}  // namespace q7::platform
