/*
 * Converts between calendar dates, times of day and BIOS timer ticks, using integer arithmetic
 * throughout.
 */
#include "pc/dos/dates.h"

#include "pc/timeline.h"

namespace pc::dos {

namespace {

// 2000 is a leap year, 2100 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

uint8_t weekday_of(int year, int month, int day) {
  // Days since 1980-01-01, a Tuesday.
  int64_t days = 0;
  for (int y = 1980; y < year; ++y) days += leap(y) ? 366 : 365;
  for (int mo = 1; mo < month; ++mo) days += days_in_month(year, mo);
  days += day - 1;
  // The 2 stands for that Tuesday: 1980-03-01 is 60 days on, and 62 % 7 = 6, a Saturday.
  return static_cast<uint8_t>((days + 2) % 7);
}

uint32_t ticks_from_time(const DosTime& t) {
  const uint64_t cs = ((static_cast<uint64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
  // Rounds up because time_from_ticks rounds down: 1.00 s becomes 19 ticks and reads back as 1.04
  // s, where 18 ticks would read as 0.98 s. The product needs 64 bits.
  return static_cast<uint32_t>((cs * kPitHz + 6553600 - 1) / 6553600);
}

DosTime time_from_ticks(uint32_t ticks) {
  const uint64_t cs = static_cast<uint64_t>(ticks) * 6553600 / kPitHz;
  DosTime t;
  t.hundredths = static_cast<uint8_t>(cs % 100);
  const uint64_t s = cs / 100;
  t.second = static_cast<uint8_t>(s % 60);
  t.minute = static_cast<uint8_t>((s / 60) % 60);
  t.hour = static_cast<uint8_t>((s / 3600) % 24);
  return t;
}

}  // namespace pc::dos
