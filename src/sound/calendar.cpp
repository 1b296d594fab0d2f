/*
 * Converts between DOS date and time records and a single count of seconds since 1970, so that a
 * span can be added to the clock across midnight, month ends and leap days. Reading goes through
 * days_from_civil and setting through its inverse, civil_from_days; both count years from March.
 */
#include "sound/calendar.h"

#include "pc/program_view.h"

namespace sound {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, by
// whole 400-year eras of 146,097 days counted from 1 March.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February are counted to the year before, which puts the leap day last in the year
  // and keeps it out of the month arithmetic.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before the month, with March as 0, plus the day: 1 April gives (153 * 1 + 2) / 5 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

int64_t calendar_seconds(const pc::DosDate& date, const pc::DosTime& time) {
  const int64_t days = days_from_civil(date.year, date.month, date.day);
  return days * kSecondsPerDay + time.hour * 3600 + time.minute * 60 + time.second;
}

void calendar_date_time(int64_t seconds, pc::DosDate& date, pc::DosTime& time) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  // Division truncates toward zero, so a time before 1970 borrows a day: -1 gives day 0 and rest
  // -1, corrected to day -1 and rest 86399, or 23:59:59.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  date.year = static_cast<uint16_t>(y);
  date.month = static_cast<uint8_t>(m);
  date.day = static_cast<uint8_t>(d);
  // 1970-01-01 was a Thursday.
  date.weekday = static_cast<uint8_t>(((days % 7) + 11) % 7);
  time.hour = static_cast<uint8_t>(rest / 3600);
  time.minute = static_cast<uint8_t>(rest / 60 % 60);
  time.second = static_cast<uint8_t>(rest % 60);
  time.hundredths = 0;
}

int64_t read_calendar_time() {
  const pc::DosDate date = pc::dos_get_date();
  const pc::DosTime time = pc::dos_get_time();  // the hundredths are dropped
  return calendar_seconds(date, time);
}

void set_calendar_time(int64_t seconds) {
  pc::DosDate date;
  pc::DosTime time;
  calendar_date_time(seconds, date, time);
  pc::dos_set_date(date);
  pc::dos_set_time(time);
}

}  // namespace sound
