#pragma once
// One background thread for a job that callers only ever ask for: requests made while
// the job runs are merged into one more run, so a burst of requests (many reminders
// fired in one tick) costs two runs and one thread, never one thread each.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace q7::platform {

class CoalescedWorker {
 public:
  explicit CoalescedWorker(std::function<void()> job) : job_(std::move(job)) {}
  CoalescedWorker(const CoalescedWorker&) = delete;
  CoalescedWorker& operator=(const CoalescedWorker&) = delete;
  ~CoalescedWorker();

  // Returns at once; the thread starts with the first request. No thread, no run.
  void request();

 private:
  void run();

  std::function<void()> job_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace q7::platform
