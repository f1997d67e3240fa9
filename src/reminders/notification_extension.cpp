// Stand-in until the notification backend lands.
#include "reminders/notification_extension.h"

namespace q7 {

fw::Extension make_notification_extension() {
  return fw::Extension{.name = "notification"};
}

}  // namespace q7
