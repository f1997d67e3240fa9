#include "main/startup.h"

#include <csignal>

#include "common/log.h"

namespace q7 {

int process_entry(int /*argc*/, char** /*argv*/) {
  // A closed output stream must never kill the shell.
  std::signal(SIGPIPE, SIG_IGN);
  log_error_line("nv-task-manager: the application framework is not built yet");
  return 101;
}

}  // namespace q7
