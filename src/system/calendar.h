// The wall clock's calendar, for what a person reads (a recording's date);
// nothing the game decides reads it.
#pragma once

#include <optional>

namespace plat {

struct CalendarTime {
  int year = 0, month = 0, day = 0;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0;
};

// Now in UTC; nullopt when the system cannot say.
std::optional<CalendarTime> UtcNow();

}  // namespace plat
