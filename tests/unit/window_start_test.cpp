// What the front end settles before its window opens: the scale asked for,
// brought down to what the screen holds, and how SDL's video is to start.
#include "desktop/window_start.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace plat {
namespace {

constexpr Size kClient{481, 305};

// The plan for an environment of these variables alone.
VideoStart PlanFor(const std::map<std::string, std::string>& env) {
  return PlanVideoStart([&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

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

// A Wayland session and a real X display are left to SDL as they are; only
// where no Wayland compositor can be reached is libwayland not asked.
TEST(WindowStartTest, SdlsVideoAsksNoWaylandCompositorThatCannotBeReached) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    bool refused;
    const char* only_driver;
  } cases[] = {
      {"a Wayland session", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       false, ""},
      {"a Wayland session with Xwayland",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       false, ""},
      {"an X session", {{"DISPLAY", ":0"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}}, false, ""},
      {"the default socket, no name", {{"XDG_RUNTIME_DIR", "/run/user/1000"}}, false, ""},
      {"an absolute socket", {{"WAYLAND_DISPLAY", "/tmp/wl"}}, false, ""},
      {"a socket handed over", {{"WAYLAND_SOCKET", "5"}}, false, ""},
      {"a driver the user chose", {{"SDL_VIDEODRIVER", "wayland"}}, false, ""},
      {"X over ssh", {{"DISPLAY", "localhost:10.0"}}, false, "x11"},
      {"X, a relative runtime folder", {{"DISPLAY", ":0"}, {"XDG_RUNTIME_DIR", "run"}}, false, "x11"},
      {"nothing at all", {}, true, ""},
      {"empty values", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}}, true, ""},
      {"a Wayland name without its folder", {{"WAYLAND_DISPLAY", "wayland-0"}}, true, ""},
  };
  for (const Case& c : cases) {
    const VideoStart plan = PlanFor(c.env);
    EXPECT_EQ(!plan.refusal.empty(), c.refused) << c.what << ": " << plan.refusal;
    EXPECT_EQ(plan.only_driver, c.only_driver) << c.what;
    if (!plan.only_driver.empty()) {
      EXPECT_EQ(plan.x_display, c.env.at("DISPLAY")) << c.what;
    }
  }
}

TEST(WindowStartTest, ARefusalSaysWhatIsMissing) {
  const auto refusal = [](const std::map<std::string, std::string>& env) {
    return PlanFor(env).refusal;
  };
  EXPECT_EQ(refusal({}),
            "no display could be opened: neither DISPLAY (an X server) nor WAYLAND_DISPLAY (a "
            "Wayland compositor) is set");
  EXPECT_EQ(refusal({{"WAYLAND_DISPLAY", "wayland-0"}}),
            "no display could be opened: DISPLAY (an X server) is not set, and WAYLAND_DISPLAY "
            "(a Wayland compositor) needs XDG_RUNTIME_DIR, which is not set");
  EXPECT_EQ(refusal({{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "run"}}),
            "no display could be opened: DISPLAY (an X server) is not set, and WAYLAND_DISPLAY "
            "(a Wayland compositor) needs XDG_RUNTIME_DIR, which is not an absolute path");
}

}  // namespace
}  // namespace plat
