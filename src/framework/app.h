#pragma once
// Building and running the application: extensions, shared state, the shell's command
// handler and set-up hook, then the GTK/WebKitGTK runtime from the context.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/result.h"
#include "framework/app_handle.h"
#include "framework/context.h"
#include "framework/extension.h"
#include "framework/remote_service.h"
#include "framework/router.h"
#include "framework/state_registry.h"

namespace q7::fw {

using SetupHook = std::function<Result<void>(AppHandle& app)>;

class App {
 public:
  virtual ~App() = default;
  // Creates the configured windows, runs the set-up hook once the loop is ready and
  // runs the GTK main loop on this (the main) thread. Returns the exit code. A window
  // that cannot be created or a failing set-up hook is fatal ("Failed to setup app: ").
  virtual int run() = 0;
  virtual AppHandle& handle() = 0;
};

class Builder {
 public:
  Builder();
  Builder& add_extension(Extension extension);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    states_->manage<T>(std::move(value));
    return *this;
  }
  Builder& set_command_handler(CommandHandler handler);
  Builder& set_setup_hook(SetupHook hook);
  // The page's remote service named at run time (see remote_service.h).
  Builder& set_remote_service(RemoteService service);
  // Opens the display (X11 only), sets up the extensions and the web runtime. Creates
  // no window yet. Fails with the reason when the runtime cannot start.
  Result<std::unique_ptr<App>> build(AppContext context);

 private:
  std::vector<Extension> extensions_;
  std::unique_ptr<StateRegistry> states_;
  CommandHandler handler_;
  SetupHook setup_;
  std::optional<RemoteService> remote_;
};

}  // namespace q7::fw
