#pragma once
// Typed state registry: one value per type, registered before the event loop starts
// and looked up by every handler afterwards.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace q7::fw {

class StateRegistry {
 public:
  // Registers the value unless one of the type is there already; returns whether it did.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)))
        .second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace q7::fw
