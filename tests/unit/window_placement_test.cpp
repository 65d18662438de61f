#include "ui/window_placement.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(WindowPlacement, ScalesLogicalPixelsToTheMonitor) {
  const struct {
    unsigned dpi;
    int width, height;
  } cases[] = {
      {96, 620, 420}, {120, 775, 525}, {144, 930, 630}, {168, 1085, 735}, {192, 1240, 840}};
  for (const auto& c : cases) {
    EXPECT_EQ(scale_for_dpi(620, c.dpi), c.width) << c.dpi;
    EXPECT_EQ(scale_for_dpi(420, c.dpi), c.height) << c.dpi;
  }
  EXPECT_EQ(scale_for_dpi(1, 144), 2);  // 1.5 rounds up
}

TEST(WindowPlacement, CentresWithEachHalfTruncatedTowardZero) {
  const struct {
    int left, top, mw, mh, ww, wh, x, y;
  } cases[] = {
      {0, 0, 1280, 1024, 620, 420, 330, 302},
      {0, 0, 1921, 1081, 620, 420, 650, 330},        // odd difference: the half-pixel is dropped
      {1920, -200, 1280, 1024, 930, 630, 2095, -3},  // a monitor left of and above the primary
      {0, 0, 600, 400, 620, 420, -10, -10},          // bigger than the monitor: negative offset
      {0, 0, 600, 400, 621, 423, -10, -11},          // -10.5 and -11.5 truncate toward zero
  };
  for (const auto& c : cases) {
    const WindowOrigin o = centered_origin(c.left, c.top, c.mw, c.mh, c.ww, c.wh);
    EXPECT_EQ(o.x, c.x) << c.mw << "x" << c.mh << " " << c.ww << "x" << c.wh;
    EXPECT_EQ(o.y, c.y) << c.mw << "x" << c.mh << " " << c.ww << "x" << c.wh;
  }
}

}  // namespace
}  // namespace velmora
