/*
 * Checks how a physical desktop position becomes a screen point, offset by the primary monitor's
 * logical origin and divided by its scale, and how a monitor is described in physical pixels
 * relative to the primary.
 */
#include "framework/native_window.h"

#include <gtest/gtest.h>

namespace q7::fw {
namespace {

TEST(DesktopGeometryTest, PositionsAreRelativeToThePrimaryMonitor) {
  const struct {
    LogicalRect primary;
    int scale;
    PhysicalPosition desktop;
    PhysicalPosition screen;
  } cases[] = {
      {{0, 0, 1920, 1080}, 1, {1020, 170}, {1020, 170}},
      // Primary monitor right of a second one: the screen point moves with it.
      {{1920, 0, 1920, 1080}, 1, {1020, 170}, {2940, 170}},
      {{0, 1080, 1920, 1080}, 1, {-100, 14}, {-100, 1094}},
      // Scale 2: physical pixels are halved, rounding towards the top-left.
      {{0, 0, 1920, 1080}, 2, {2040, 341}, {1020, 170}},
      {{1280, 0, 1920, 1080}, 2, {-171, 0}, {1194, 0}},
      {{0, 0, 800, 600}, 0, {5, 5}, {5, 5}},
  };
  // Worked case: with the primary at x 1280 and scale 2, desktop x -171 halves to -85.5, rounds
  // down to -86, and adding 1280 gives 1194. Scale 0 gives the same point as scale 1.
  for (const auto& c : cases) {
    const auto point = screen_point_for(c.desktop, c.primary, c.scale);
    EXPECT_EQ(point.x, c.screen.x);
    EXPECT_EQ(point.y, c.screen.y);
  }
}

TEST(DesktopGeometryTest, MonitorsAreDescribedInPhysicalPixelsFromThePrimaryOrigin) {
  const LogicalRect primary{1920, 0, 1920, 1080};
  // The primary described against itself sits at the origin, and its 1920x1080 logical size at
  // scale 2 becomes 3840x2160.
  const auto self = monitor_on_desktop("right", primary, primary, 2);
  EXPECT_EQ(self.position.x, 0);
  EXPECT_EQ(self.position.y, 0);
  EXPECT_EQ(self.size.width, 3840);
  EXPECT_EQ(self.size.height, 2160);
  EXPECT_EQ(self.scale_factor, 2.0);
  const auto left = monitor_on_desktop("left", {0, 0, 1920, 1080}, primary, 1);
  EXPECT_EQ(left.position.x, -1920);
  EXPECT_EQ(left.name, "left");
}

}  // namespace
}  // namespace q7::fw
