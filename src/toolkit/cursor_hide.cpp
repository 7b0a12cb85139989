/*
 * Motion and mode switches show the cursor and restart the wait; only Advance hides it.
 */
#include "toolkit/cursor_hide.h"

namespace plat {

bool CursorHider::SetOn(bool on, std::int64_t now_ms) {
  if (on == on_) return false;
  on_ = on;
  last_motion_ms_ = now_ms;
  const bool was = visible_;
  visible_ = true;
  // With a delay of zero, Advance hides the cursor again at once.
  return Advance(now_ms) || was != visible_;
}

bool CursorHider::Moved(std::int64_t now_ms) {
  last_motion_ms_ = now_ms;
  const bool was = visible_;
  visible_ = true;
  return was != visible_;
}

bool CursorHider::Advance(std::int64_t now_ms) {
  // Hides at exactly HideAt(): motion at 500 with a delay of 2000 hides at 2500.
  if (!on_ || !visible_ || now_ms - last_motion_ms_ < hide_after_ms_) return false;
  visible_ = false;
  return true;
}

std::optional<std::int64_t> CursorHider::HideAt() const {
  if (!on_ || !visible_) return std::nullopt;
  return last_motion_ms_ + hide_after_ms_;
}

}  // namespace plat
