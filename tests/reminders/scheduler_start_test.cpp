#include "reminders/scheduler.h"

#include <gtest/gtest.h>

#include "reminders/reminder_test_support.h"

namespace q7::testing {
namespace {

TEST_F(ReminderFixture, StartWritesItsLineAndReturnsAtOnce) {
  // The thread's first check is 10 s away; the process ends long before it.
  ::testing::internal::CaptureStdout();
  auto started = start_reminder_scheduler(app);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(started.ok());
  EXPECT_EQ(out, "Starting reminder scheduler...\n");
  EXPECT_TRUE(notifier->shown().empty());
}

}  // namespace
}  // namespace q7::testing
