/*
 * Checks how typed text becomes a scheduled time: first single whole numbers, then an hour, a
 * minute and a half of the day joined into one text. Both readers return an empty optional for
 * input they do not accept, so the tables list refusals beside good values.
 */
#include "settings/scheduled_time.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadWholeNumber, TakesDigitsWithBlanksAroundThem) {
  struct Case {
    const char* text;
    std::optional<int> number;
  };
  // clang-format off
  const Case cases[] = {
      {"7", 7},   {"07", 7},  {"00", 0},  {" 12", 12},      {"5\t", 5},         {"\t 59 ", 59},
      {"", std::nullopt},     {" ", std::nullopt},    {"7.5", std::nullopt},  {"+7", std::nullopt},
      {"-1", std::nullopt},   {"7 5", std::nullopt},  {"0x7", std::nullopt},  {"seven", std::nullopt},
      {"7\n", std::nullopt},  {"\xB7", std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(Read_Whole_Number(c.text), c.number);
  }
  // Forty nines do not fit an int. The value that comes back is left open, but it must exceed 59,
  // the highest minute, so that a range check still refuses it.
  EXPECT_GT(*Read_Whole_Number(std::string(40, '9')), 59) << "a long number stays out of range";
}

// The hour runs from 1 to 12 and the minute from 0 to 59. Hour 07, minute 5 and half am give 7:05
// AM: the hour loses its zero and the minute gains one.
TEST(ReadScheduledTime, GivesTheTextTheTriggerMatchesOrNoTime) {
  struct Case {
    const char* hour;
    const char* minute;
    const char* half;
    const char* text;  // nullptr: no time
  };
  // clang-format off
  const Case cases[] = {
      {"7", "05", "AM", "7:05 AM"},   {"07", "5", "am", "7:05 AM"},   {"10", "30", "PM", "10:30 PM"},
      {"12", "00", "Am", "12:00 AM"}, {"12", "0", "pM", "12:00 PM"},  {"1", "59", " PM ", "1:59 PM"},
      {"", "", "", nullptr},          {"13", "00", "AM", nullptr},    {"0", "00", "AM", nullptr},
      {"7", "60", "AM", nullptr},     {"7.5", "00", "AM", nullptr},   {"7", "05", "A", nullptr},
      {"7", "05", "", nullptr},       {"7", "05", "AMX", nullptr},    {"seven", "05", "AM", nullptr},
      {"7", "05", "XM", nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hour) + "|" + c.minute + "|" + c.half);
    const auto time = Read_Scheduled_Time(c.hour, c.minute, c.half);
    ASSERT_EQ(time.has_value(), c.text != nullptr);
    if (time) {
      EXPECT_EQ(time->Text(), c.text);
    }
  }
  const auto written = Read_Scheduled_Time("07", "5", "pm");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->Hour(), "7");
  EXPECT_EQ(written->Minute(), "05");
  EXPECT_EQ(written->Half(), "PM");
}

}  // namespace
