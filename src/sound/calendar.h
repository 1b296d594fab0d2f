// Calendar time as a C runtime over DOS keeps it: whole seconds since
// 1970-01-01 00:00:00 of the local date and time, 32 bits signed.
#pragma once
#include <cstdint>

#include "pc/types.h"

namespace sound {

int32_t calendar_seconds(const pc::DosDate& date, const pc::DosTime& time);
// The date and time of a calendar time; hundredths 0.
void calendar_date_time(int32_t seconds, pc::DosDate& date, pc::DosTime& time);

// The DOS clock read (functions 2Ah, 2Ch) and set (2Bh, 2Dh) as calendar time.
int32_t read_calendar_time();
void set_calendar_time(int32_t seconds);

}  // namespace sound
