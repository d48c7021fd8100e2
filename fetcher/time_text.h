#pragma once
#include <string>

#include "platform/time_of_day.h"

// The time of day in the 12-hour form with seconds, whatever the locale: hour 1 to 12 without
// a leading zero, two-digit minutes and seconds, " AM" before noon and " PM" from noon on
// ("7:05:00 AM", "10:30:15 PM", "12:00:00 AM" at midnight).
std::string Time_Text(const TimeOfDay& time);

// The daily trigger's cut of a time text down to the form of the scheduled time: an 11-character
// text keeps its leftmost 5 characters, a 10-character one its leftmost 4, each followed by " "
// and the rightmost 2 ("10:30:15 PM" becomes "10:30 PM", "7:05:00 AM" becomes "7:05 AM"). The
// two cuts are tested one after the other; the first leaves 8 characters, which the second
// does not cut again. Other lengths stay as they are.
// `last_two` receives the rightmost 2 characters when a cut is made, else keeps its value.
std::string Cut_Time_Text(std::string text, std::string& last_two);
