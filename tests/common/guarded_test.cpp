/*
 * Checks that a Guarded value gives access through lock, and that an exception escaping while a
 * lock is held leaves it broken.
 */
#include "common/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace q7 {
namespace {

TEST(Guarded, LockGivesTheValue) {
  Guarded<std::string> text(std::string("Alt+Space"));
  auto access = text.lock();
  ASSERT_TRUE(access.has_value());
  EXPECT_EQ(**access, "Alt+Space");
}

// Once broken, every later lock comes back empty; the repeated call shows that it does not
// recover.
TEST(Guarded, AnExceptionWhileHoldingTheLockBreaksItForGood) {
  Guarded<int> counter(1);
  try {
    auto access = counter.lock();
    **access = 2;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(counter.is_broken());
  EXPECT_FALSE(counter.lock().has_value());
  EXPECT_FALSE(counter.lock().has_value());
}

// Only an exception that unwinds through the held access breaks it.
TEST(Guarded, AnExceptionCaughtInsideTheHoldDoesNotBreakIt) {
  Guarded<int> counter(1);
  {
    auto access = counter.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(counter.is_broken());
}

}  // namespace
}  // namespace q7
