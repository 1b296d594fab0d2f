// DOS's calendar: the years a date holds, and the days of its months.
#pragma once
#include <cstdint>

#include "pc/types.h"

namespace pc::dos {

// The years a DOS date holds: seven bits counted from 1980. The clock's
// read and set services both take the whole span, so a date read can always
// be set again.
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;

// Days in a month of a year, 0 for an invalid month.
int days_in_month(int year, int month);
// Day of the week, 0 = Sunday.
uint8_t weekday_of(int year, int month, int day);
// BIOS timer ticks since midnight for a time of day, and back; setting a time
// that was read leaves the clock at the same whole second.
uint32_t ticks_from_time(const DosTime& t);
DosTime time_from_ticks(uint32_t ticks);

}  // namespace pc::dos
