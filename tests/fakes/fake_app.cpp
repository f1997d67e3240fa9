/*
 * Provides a fake window and a fake app that tests drive and inspect. FakeWindow passes every call
 * through record. record logs the operation name, fails it when the failing map marks it, and
 * otherwise sets one of the visible, focused or minimized flags, all under one mutex. FakeApp
 * hands out its single window by label, stores emitted events, and keeps listeners by id. deliver
 * lets a test invoke the handlers registered for an event.
 */
#include "fakes/fake_app.h"

namespace q7::testing {

// A call marked as failing is still logged in calls but leaves the state flag unchanged.
Result<void> FakeWindow::record(const std::string& op, bool* state, bool value) {
  // The shell may call a window from any thread, so the state changes under the lock.
  std::lock_guard lock(mutex_);
  calls.push_back(op);
  auto it = failing.find(op);
  if (it != failing.end() && it->second) return make_error(op + " failed");
  if (state != nullptr) *state = value;
  return success();
}

Result<bool> FakeWindow::is_visible() {
  auto r = record("is_visible");
  if (!r) return make_error(r.error());
  std::lock_guard lock(mutex_);
  // A minimized window reports false even when visible is set.
  return visible && !minimized;
}
Result<void> FakeWindow::show() {
  auto r = record("show", &visible, true);
  // minimized is cleared only on success, so a failing show leaves both flags as they were.
  if (r) {
    std::lock_guard lock(mutex_);
    minimized = false;
  }
  return r;
}
Result<void> FakeWindow::hide() {
  return record("hide", &visible, false);
}
Result<void> FakeWindow::set_focus() {
  return record("set_focus", &focused, true);
}
Result<void> FakeWindow::minimize() {
  return record("minimize", &minimized, true);
}
// The script is stored only when the eval call itself succeeds. done runs before eval returns, and
// it fails with script_throws when that is set.
Result<void> FakeWindow::eval(const std::string& script, ScriptDone done) {
  auto r = record("eval");
  if (!r) return r;
  std::optional<std::string> threw;
  {
    std::lock_guard lock(mutex_);
    scripts.push_back(script);
    threw = script_throws;
  }
  // done is called outside the lock, so the callback may call back into this window without
  // deadlocking.
  if (done) done(threw ? Result<void>(make_error(*threw)) : success());
  return r;
}

std::vector<std::string> FakeWindow::recorded_calls() {
  std::lock_guard lock(mutex_);
  return calls;
}

std::shared_ptr<fw::Window> FakeApp::get_window(const std::string& label) {
  if (!has_window || label != window->label()) return nullptr;
  return window;
}

Result<void> FakeApp::emit(const std::string& event, const OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  if (emit_fails) return make_error("emit failed");
  // The payload is kept as Json and as compact text. The replace error handler keeps dump from
  // throwing on invalid UTF-8.
  emitted_.push_back(
      {event, Json(payload), payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)});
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

// Only records the code, so a test can check it while the process keeps running.
void FakeApp::exit(int code) {
  exit_code = code;
}

// Handlers are copied under the lock and called after it is released, so a handler may listen or
// unlisten without deadlocking.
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
