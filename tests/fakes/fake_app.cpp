#include "fakes/fake_app.h"

namespace q7::testing {

Result<void> FakeWindow::record(const std::string& op) {
  std::lock_guard lock(mutex_);
  calls.push_back(op);
  auto it = failing.find(op);
  if (it != failing.end() && it->second) return make_error(op + " failed");
  return success();
}

Result<bool> FakeWindow::is_visible() {
  auto r = record("is_visible");
  if (!r) return make_error(r.error());
  return visible;
}
Result<void> FakeWindow::show() {
  auto r = record("show");
  if (r) visible = true, minimized = false;
  return r;
}
Result<void> FakeWindow::hide() {
  auto r = record("hide");
  if (r) visible = false;
  return r;
}
Result<void> FakeWindow::set_focus() {
  auto r = record("set_focus");
  if (r) focused = true;
  return r;
}
Result<void> FakeWindow::minimize() {
  auto r = record("minimize");
  if (r) minimized = true;
  return r;
}
Result<void> FakeWindow::eval(const std::string& script) {
  auto r = record("eval");
  if (r) scripts.push_back(script);
  return r;
}

std::shared_ptr<fw::Window> FakeApp::get_window(const std::string& label) {
  if (!has_window || label != window->label()) return nullptr;
  return window;
}

Result<void> FakeApp::emit(const std::string& event, const Json& payload) {
  std::lock_guard lock(mutex_);
  if (emit_fails) return make_error("emit failed");
  emitted_.push_back({event, payload});
  return success();
}

fw::ListenerId FakeApp::listen(const std::string& event, fw::EventHandler handler) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  listeners_.emplace(id, std::make_pair(event, std::move(handler)));
  return id;
}

void FakeApp::unlisten(fw::ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void FakeApp::exit(int code) {
  exit_code = code;
}

void FakeApp::deliver(const std::string& event, const Json& payload) {
  std::vector<fw::EventHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, entry] : listeners_)
      if (entry.first == event) handlers.push_back(entry.second);
  }
  for (auto& h : handlers) h(payload);
}

std::vector<EmittedEvent> FakeApp::emitted() {
  std::lock_guard lock(mutex_);
  return emitted_;
}

}  // namespace q7::testing
