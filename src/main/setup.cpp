// Stand-in set-up step until the shell's own lands: keeps the popup hidden.
#include "main/setup.h"

namespace q7 {

Result<void> setup_app(fw::AppHandle& app) {
  if (auto popup = app.get_window("popup")) (void)popup->hide();
  return success();
}

}  // namespace q7
