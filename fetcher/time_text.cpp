/*
 * Builds 12-hour clock text and strips its seconds by length alone, without parsing.
 */
#include "fetcher/time_text.h"

#include <cstdio>

std::string Time_Text(const TimeOfDay& time) {
  // Hours 0 and 12 both leave remainder 0 and become 12; 13 becomes 1.
  const int hour = time.hour % 12 == 0 ? 12 : time.hour % 12;
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour, time.minute, time.second, time.hour < 12 ? "AM" : "PM");
  return text;
}

std::string Cut_Time_Text(std::string text, std::string& last_two) {
  if (text.size() == 11) {
    last_two = text.substr(9);
    text = text.substr(0, 5) + " " + last_two;
  }
  if (text.size() == 10) {
    last_two = text.substr(8);
    text = text.substr(0, 4) + " " + last_two;
  }
  return text;
}
