#pragma once
// Whole-line logging from any thread. Progress goes to standard output, failures to
// standard error; a closed or missing stream is not an error (the shell usually has
// no console at all).
#include <string_view>

namespace q7 {

void log_line(std::string_view line);        // standard output
void log_error_line(std::string_view line);  // standard error

}  // namespace q7
