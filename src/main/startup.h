#pragma once
#include <functional>

#include "framework/context.h"

namespace q7 {

// The process entry: runs `main` and ends the process with its exit code (0 on a
// normal exit, 101 after a fatal error). The arguments are not read.
int process_entry(int argc, char** argv);

// Assembles and runs the application; returns the exit code of the event loop.
int main();

// Body of the context thread.
fw::AppContext create_app_context();

// Runs `make_context` on a thread of its own with an 8 MiB stack and returns its
// result. A thread that cannot start, or work that fails, ends the process with 101.
fw::AppContext build_context_on_large_stack(const std::function<fw::AppContext()>& make_context);

}  // namespace q7
