#include "platform/coalesced_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

namespace q7::platform {
namespace {

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// A thousand requests while a run is under way: one thread, and one more run after it.
TEST(CoalescedWorkerTest, ABurstOfRequestsIsOneMoreRunOnOneThread) {
  std::atomic<int> runs{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> first_started;
  const std::size_t threads_before = thread_count();
  {
    CoalescedWorker worker([&] {
      if (runs++ == 0) {
        first_started.set_value();
        released.wait();
      }
    });
    worker.request();
    first_started.get_future().wait();
    for (int i = 0; i < 1000; ++i) worker.request();
    EXPECT_EQ(thread_count(), threads_before + 1);
    release.set_value();
    for (int i = 0; i < 200 && runs < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(runs, 2);

    worker.request();  // idle again: the next request runs once more
    for (int i = 0; i < 200 && runs < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(runs, 3);
  }
  // The worker's thread ends with it. A joined thread can stay listed for a moment
  // while the kernel finishes its exit, so the count is waited for, not read once.
  for (int i = 0; i < 200 && thread_count() != threads_before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(thread_count(), threads_before);
}

TEST(CoalescedWorkerTest, NoRequestNoThreadAndAFailingRunDoesNotStopIt) {
  std::atomic<int> runs{0};
  const std::size_t threads_before = thread_count();
  CoalescedWorker worker([&] {
    ++runs;
    throw std::runtime_error("no sound server");
  });
  EXPECT_EQ(thread_count(), threads_before);
  worker.request();
  for (int i = 0; i < 200 && runs < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  worker.request();
  for (int i = 0; i < 200 && runs < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace q7::platform
