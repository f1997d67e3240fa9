#pragma once
// Test doubles of the framework's handle and window: they record what the shell asks
// of them, and each operation can be made to fail.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/app_handle.h"

namespace q7::testing {

class FakeWindow : public fw::Window {
 public:
  explicit FakeWindow(std::string label = "popup") : label_(std::move(label)) {}

  std::string label() const override { return label_; }
  Result<bool> is_visible() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> minimize() override;
  Result<void> eval(const std::string& script, ScriptDone done = nullptr) override;

  // State and knobs, readable and settable by tests.
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::map<std::string, bool> failing;  // operation name -> fails
  std::vector<std::string> calls;       // operation names in call order
  std::vector<std::string> scripts;
  // What a script handed to the page comes to: nothing is success, a text is what it
  // threw. Reported at once, as the page would a moment later.
  std::optional<std::string> script_throws;
  // A copy of `calls` taken under the lock, for calls made from other threads.
  std::vector<std::string> recorded_calls();

 private:
  Result<void> record(const std::string& op, bool* state = nullptr, bool value = false);
  std::string label_;
  std::mutex mutex_;
};

struct EmittedEvent {
  std::string name;
  Json payload;
  std::string payload_text;  // as the page receives it, members in their order
};

class FakeApp : public fw::AppHandle, public std::enable_shared_from_this<FakeApp> {
 public:
  std::shared_ptr<fw::Window> get_window(const std::string& label) override;
  Result<void> emit(const std::string& event, const OrderedJson& payload) override;
  fw::ListenerId listen(const std::string& event, fw::EventHandler handler) override;
  void unlisten(fw::ListenerId id) override;
  void exit(int code) override;
  void run_on_main(std::function<void()> work) override { work(); }
  fw::StateRegistry& states() override { return states_; }
  std::shared_ptr<fw::AppHandle> handle() override { return shared_from_this(); }

  // Delivers a page event to the native listeners.
  void deliver(const std::string& event, const Json& payload);
  std::vector<EmittedEvent> emitted();

  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  bool has_window = true;
  bool emit_fails = false;
  std::optional<int> exit_code;

 private:
  std::mutex mutex_;
  fw::StateRegistry states_;
  std::vector<EmittedEvent> emitted_;
  std::map<fw::ListenerId, std::pair<std::string, fw::EventHandler>> listeners_;
  fw::ListenerId next_id_ = 1;
};

}  // namespace q7::testing
