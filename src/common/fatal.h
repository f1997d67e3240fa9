#pragma once
#include <string_view>

namespace q7 {

// A state that a correct start cannot reach: the report goes to standard error and
// the process ends with exit code 101 at once.
[[noreturn]] void fatal_error(std::string_view report);

}  // namespace q7
