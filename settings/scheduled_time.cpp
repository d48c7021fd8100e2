/*
 * Turns the typed hour, minute and AM/PM into a ScheduledTime and formats one as text. Numbers go
 * through Read_Whole_Number, which checks only the form; the ranges are checked by its callers.
 */
#include "settings/scheduled_time.h"

#include <string_view>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Past any hour or minute, and far from the end of int.
constexpr int Beyond_Any_Time = 1000;

// "AM" or "PM" in either case: true for PM.
std::optional<bool> read_half(std::string_view text) {
  text = trim(text);
  if (text.size() != 2 || (text[1] != 'M' && text[1] != 'm')) return std::nullopt;
  if (text[0] == 'A' || text[0] == 'a') return false;
  if (text[0] == 'P' || text[0] == 'p') return true;
  return std::nullopt;
}

}  // namespace

std::string ScheduledTime::Hour() const { return std::to_string(hour); }

std::string ScheduledTime::Minute() const { return (minute < 10 ? "0" : "") + std::to_string(minute); }

std::string ScheduledTime::Half() const { return pm ? "PM" : "AM"; }

std::string ScheduledTime::Text() const { return Hour() + ":" + Minute() + " " + Half(); }

std::optional<int> Read_Whole_Number(const std::string& text) {
  const std::string_view digits = trim(text);
  if (digits.empty()) return std::nullopt;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Stops growing at 1000 so that long input cannot overflow: "99999" ends as 9999, wrong as a
    // number but still out of range for a caller. The remaining characters are still checked, so
    // "99999x" is refused.
    if (value < Beyond_Any_Time) value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<ScheduledTime> Read_Scheduled_Time(const std::string& hour, const std::string& minute,
                                                 const std::string& half) {
  const auto h = Read_Whole_Number(hour);
  const auto m = Read_Whole_Number(minute);
  const auto pm = read_half(half);
  // Minutes need no lower bound, as Read_Whole_Number accepts no sign. Each optional is tested
  // before it is read.
  if (!h || *h < 1 || *h > 12 || !m || *m > 59 || !pm) return std::nullopt;
  return ScheduledTime{*h, *m, *pm};
}
