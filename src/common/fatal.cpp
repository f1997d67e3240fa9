#include "common/fatal.h"

#include <unistd.h>

#include "common/log.h"

namespace q7 {

void fatal_error(std::string_view report) {
  log_error_line(report);
  // _exit: detached threads must never run into destroyed globals on the way out.
  ::_exit(101);
}

}  // namespace q7
