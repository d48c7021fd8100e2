#pragma once
#include <optional>
#include <string>

// The daily time of the fetch, as section "time" of tolvik.ini holds it (keys hour, min, ampm).
struct ScheduledTime {
  int hour;    // 1 to 12
  int minute;  // 0 to 59
  bool pm;

  std::string Hour() const;    // without a leading zero: "7"
  std::string Minute() const;  // two digits: "05"
  std::string Half() const;    // "AM" or "PM"
  // "7:05 AM": the form of the clock's time text cut to the minute, which the trigger compares.
  std::string Text() const;
};

// `text` as a whole number: decimal digits only, blanks (space, tab) around them allowed.
// No sign, no fraction; nullopt for anything else, the empty text included.
std::optional<int> Read_Whole_Number(const std::string& text);

// The time the three values name: whole numbers 1 to 12 and 0 to 59 (leading zeros allowed), and
// "AM" or "PM" in either case. nullopt when they name no time (empty, out of range, letters).
std::optional<ScheduledTime> Read_Scheduled_Time(const std::string& hour, const std::string& minute,
                                                 const std::string& half);
