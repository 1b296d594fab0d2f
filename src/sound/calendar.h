// Calendar time as a C runtime over DOS keeps it: whole seconds since
// 1970-01-01 00:00:00 of the local date and time. 64 bits: DOS dates run to
// 2107, past the 32-bit count's end in 2038.
#pragma once
#include <cstdint>

#include "pc/types.h"

namespace sound {

int64_t calendar_seconds(const pc::DosDate& date, const pc::DosTime& time);
// The date and time of a calendar time; hundredths 0.
void calendar_date_time(int64_t seconds, pc::DosDate& date, pc::DosTime& time);

// The DOS clock read (functions 2Ah, 2Ch) and set (2Bh, 2Dh) as calendar time.
int64_t read_calendar_time();
void set_calendar_time(int64_t seconds);

}  // namespace sound
