#include "platform/coalesced_worker.h"

namespace q7::platform {

CoalescedWorker::~CoalescedWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CoalescedWorker::request() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (...) {
        pending_ = false;  // the job is optional: without a thread it does not run
        return;
      }
    }
  }
  wake_.notify_one();
}

void CoalescedWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (stopping_) return;
    pending_ = false;
    lock.unlock();
    try {
      job_();
    } catch (...) {
      // A failed run changes nothing for the next one.
    }
    lock.lock();
  }
}

}  // namespace q7::platform
