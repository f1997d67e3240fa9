#include "main/startup.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/fatal.h"
#include "common/log.h"
#include "framework/app.h"
#include "framework/builtin_extensions.h"
#include "framework/startup_report.h"
#include "hotkey_tray/extensions.h"
#include "main/app_context.h"
#include "main/cloud_settings.h"
#include "main/commands.h"
#include "main/hotkey_backend.h"
#include "main/setup.h"
#include "main/toggle_service.h"
#include "reminders/notification_extension.h"
#include "shell_core/app_state.h"

namespace q7 {
namespace {

constexpr std::size_t kContextStackSize = 8u * 1024u * 1024u;

struct ContextJob {
  const std::function<fw::AppContext()>* make_context;
  std::optional<fw::AppContext> result;
};

void* run_context_job(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  try {
    job->result = (*job->make_context)();
  } catch (...) {
    // Nothing of the application exists yet: one line, then out.
    log_error_line("the generated application context failed during its creation");
    ::_exit(101);
  }
  return nullptr;
}

}  // namespace

fw::AppContext create_app_context() {
  return build_app_context();
}

fw::AppContext build_context_on_large_stack(const std::function<fw::AppContext()>& make_context) {
  ContextJob job{&make_context, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStackSize);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &run_context_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    fatal_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "gen-app-context");
  pthread_join(thread, nullptr);
  if (!job.result) {
    log_error_line("the generated application context failed during its creation");
    ::_exit(101);
  }
  return std::move(*job.result);
}

int main() {
  fw::Builder builder;
  builder.add_extension(fw::make_shell_extension())
      .add_extension(fw::make_opener_extension())
      .add_extension(make_global_shortcut_extension(&choose_global_shortcuts))
      .add_extension(make_autostart_extension())
      .add_extension(make_notification_extension());
  builder.manage<AppState>(std::make_shared<AppState>());
  builder.set_command_handler(&dispatch_command);
  builder.set_setup_hook(&setup_app);
  if (auto cloud = load_cloud_settings()) builder.set_remote_service(cloud_remote_service(*cloud));

  fw::AppContext context = build_context_on_large_stack(&create_app_context);
  fw::startup_report::mark("context");

  auto app = builder.build(std::move(context));
  if (!app) fatal_error("error while running the application: " + app.error());
  return (*app)->run();
}

int process_entry(int argc, char** argv) {
  // A closed output stream must never kill the shell.
  std::signal(SIGPIPE, SIG_IGN);
  // Each thread that allocates would get a heap of its own (the page's entries are
  // decoded on a pool of workers), and each keeps memory after its work is done:
  // two heaps serve a process whose threads seldom allocate at once.
  mallopt(M_ARENA_MAX, 2);
  // The command a desktop shortcut runs: the running program toggles and this one
  // ends; with none running, this start goes on and shows the window.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--toggle") continue;
    if (toggle_running_program(kAppIdentifier) == ToggleOutcome::Toggled) ::_exit(0);
    break;
  }
  fw::startup_report::mark("main");
  const int code = q7::main();
  std::fflush(nullptr);
  // _exit: detached threads (scheduler, one-shot emitters) must never run into
  // destroyed globals on the way out, and the exit code must be the loop's.
  ::_exit(code);
}

}  // namespace q7
