#pragma once
#include <string>

#include "clock.h"

// The time of day in the 12-hour form with seconds, whatever the locale: hour 1 to 12 without
// a leading zero, two-digit minutes and seconds, " AM" before noon and " PM" from noon on
// ("7:05:00 AM", "10:30:15 PM", "12:00:00 AM" at midnight).
std::string Time_Text(const TimeOfDay& time);
