#pragma once
// A value behind its own mutex that can break: when an exception leaves a scope
// that holds the lock, the lock is marked broken and stays broken for the rest of
// the run. Each user decides what a broken lock means for it.
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace q7 {

template <class T>
class Guarded {
 public:
  class Access {
   public:
    Access(Access&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    Access& operator=(Access&&) = delete;
    ~Access() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->broken_ = true;
      }
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    Access(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}

  // Empty when the lock is broken; the caller applies its own rule.
  std::optional<Access> lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (broken_) return std::nullopt;
    return Access(this, std::move(lock));
  }

  // For tests and for failures that are not exceptions.
  void mark_broken() {
    std::lock_guard lock(mutex_);
    broken_ = true;
  }
  bool is_broken() {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  std::mutex mutex_;
  bool broken_ = false;
  T value_{};
};

}  // namespace q7
