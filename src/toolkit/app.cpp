#include "toolkit/app.h"

#include <chrono>

#include "toolkit/controls.h"

namespace plat {

namespace {

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

MonotonicClock::MonotonicClock() : origin_(SteadyMs()) {}

std::int64_t MonotonicClock::NowMs() const { return SteadyMs() - origin_; }

std::uint32_t UtcMillisecondsOfDay() {
  // The system clock counts UTC without leap seconds, so every day since
  // the epoch is exactly 86 400 000 ms long.
  constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
  const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  return static_cast<std::uint32_t>(((ms % kDayMs) + kDayMs) % kDayMs);
}

Frontend::Frontend() {
  schedule_.on_input = [this](const InputEvent& e) { Deliver(e); };
}

void Frontend::Attach(Window& window, std::function<void()> on_close) {
  schedule_.RemoveTimers();
  window_ = &window;
  on_close_ = std::move(on_close);
}

void Frontend::DeliverToWindow(const InputEvent& e) {
  if (e.kind == InputKind::Close) {
    if (on_close_) {
      on_close_();
    } else {
      Quit();
    }
    return;
  }
  if (!window_) return;
  switch (e.kind) {
    case InputKind::KeyDown:
      if (window_->on_key_down) window_->on_key_down(e.key);
      break;
    case InputKind::KeyUp:
      if (window_->on_key_up) window_->on_key_up(e.key);
      break;
    case InputKind::MouseDown:
      if (e.target) {
        window_->MouseDown(e.target->ClientLeft() + e.target->bounds().width / 2,
                           e.target->ClientTop() + e.target->bounds().height / 2, e.button);
      } else {
        window_->MouseDown(e.x, e.y, e.button);
      }
      break;
    case InputKind::Close:
    case InputKind::Dismiss:
      break;
  }
}

void HeadlessFrontend::AdvanceTo(std::int64_t t) {
  if (Halted()) return;
  schedule().RunUntil(t, [this] { return Halted(); });
}

void HeadlessFrontend::Deliver(const InputEvent& e) {
  if (e.kind != InputKind::Dismiss) {
    DeliverToWindow(e);
  } else if (boxes_.empty()) {
    stray_dismiss_ = schedule().NowMs();
  } else {
    *boxes_.back() = false;
  }
}

void HeadlessFrontend::MessageBox(const std::string& text, MessageKind) {
  if (on_message) on_message(text);
  const auto dismiss_next = [this] {
    const InputEvent* next = schedule().NextInput();
    return next && next->kind == InputKind::Dismiss;
  };
  if (!dismiss_next() || (box_waits && !box_waits())) return;
  bool open = true;
  boxes_.push_back(&open);
  // Only a dismiss may reach the window's side while the box is open; if
  // other input comes first (a box opened inside this one took the
  // dismiss), this box goes at once, as if OK were pressed then.
  schedule().RunUntil(Scheduler::kForever, [&] {
    return !open || quit_requested() || !dismiss_next();
  });
  boxes_.pop_back();
}

}  // namespace plat
