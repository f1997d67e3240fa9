#pragma once

namespace q7 {

// Runs the shell and returns the process exit code: 0 on a normal exit, 101 after a
// fatal error. The arguments are not read.
int process_entry(int argc, char** argv);

}  // namespace q7
