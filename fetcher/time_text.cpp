#include "time_text.h"

#include <cstdio>

std::string Time_Text(const TimeOfDay& time) {
  const int hour = time.hour % 12 == 0 ? 12 : time.hour % 12;
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour, time.minute, time.second, time.hour < 12 ? "AM" : "PM");
  return text;
}
