/*
 * Breaks the system clock's time into UTC calendar fields, or gives nothing on failure.
 */
#include "system/calendar.h"

#include <time.h>

namespace plat {

std::optional<CalendarTime> UtcNow() {
  const time_t now = ::time(nullptr);
  struct tm utc {};
  if (now == static_cast<time_t>(-1) || ::gmtime_s(&utc, &now) != 0) return std::nullopt;
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return CalendarTime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                      utc.tm_hour,        utc.tm_min,     utc.tm_sec};
}

}  // namespace plat
