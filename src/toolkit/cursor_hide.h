// Hiding the mouse cursor after a moment without motion, in fullscreen.
// Pure state on a millisecond clock that the caller gives; it never waits
// itself: the loop asks HideAt() for the instant to wake up at.
#pragma once

#include <cstdint>
#include <optional>

namespace plat {

class CursorHider {
 public:
  explicit CursorHider(std::int64_t hide_after_ms) : hide_after_ms_(hide_after_ms) {}

  // Each of these returns true when the cursor's visibility changed, so the
  // caller shows or hides it only then.

  // Hiding applies only while on (fullscreen); turning it on starts the
  // wait from `now`, turning it off shows the cursor.
  bool SetOn(bool on, std::int64_t now_ms);
  // The mouse moved: the cursor shows and the wait starts again.
  bool Moved(std::int64_t now_ms);
  // Time has passed: hides the cursor once the wait is over.
  bool Advance(std::int64_t now_ms);

  bool visible() const { return visible_; }
  // When Advance will hide the cursor, while that is still to come.
  std::optional<std::int64_t> HideAt() const;

 private:
  std::int64_t hide_after_ms_;
  bool on_ = false;
  bool visible_ = true;
  std::int64_t last_motion_ms_ = 0;
};

}  // namespace plat
