#include "platform/app.h"

#include <chrono>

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

}  // namespace plat
