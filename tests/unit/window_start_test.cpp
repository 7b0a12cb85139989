// What the front end settles before its window opens: the scale asked for,
// brought down to what the screen holds.
#include "desktop/window_start.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

constexpr Size kClient{481, 305};

TEST(WindowStartTest, AnAskedScaleLargerThanTheScreenOpensAtTheLargestThatFits) {
  struct Case {
    int asked;
    Size usable;
    int scale;
  } cases[] = {
      {8, {1920, 1080}, 3},  // 3848 x 2440 was a window far off the screen
      {8, {1024, 768}, 2},   {3, {1920, 1040}, 3}, {4, {1920, 1040}, 3},
      {2, {1024, 768}, 2},   // 962 x 610: fits, kept
      {2, {962, 610}, 2},    {2, {961, 610}, 1},   {2, {962, 609}, 1},
      {1, {800, 600}, 1},    {1, {320, 200}, 1},   // scale 1 is never refused
      {8, {3848, 2440}, 8},
  };
  for (const Case& c : cases) {
    const AskedScale fit = FitAskedScale(c.asked, kClient, c.usable);
    EXPECT_EQ(fit.scale, c.scale) << c.asked << " on " << c.usable.width << "x" << c.usable.height;
    EXPECT_EQ(fit.notice.empty(), c.scale == c.asked)
        << c.asked << " on " << c.usable.width << "x" << c.usable.height << ": " << fit.notice;
  }
}

TEST(WindowStartTest, TheNoticeNamesTheAskedAndTheUsedScaleAndWhy) {
  EXPECT_EQ(FitAskedScale(8, kClient, {1024, 768}).notice,
            "--scale 8 does not fit the screen (3848 x 2440 in the 1024 x 768 a window may "
            "take); opening at scale 2, the largest that fits");
}

}  // namespace
}  // namespace plat
