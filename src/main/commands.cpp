// Stand-in dispatcher until the shell's commands land.
#include "main/commands.h"

namespace q7 {

Result<Json> dispatch_command(const std::string& name, const Json&, fw::AppHandle&) {
  return make_error("Command " + name + " not found");
}

}  // namespace q7
